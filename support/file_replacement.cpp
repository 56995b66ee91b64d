#include "support/file_replacement.h"

#include <algorithm>

#include "support/file_operation_hook.h"

// After a failed commit abandon has already run, so it has to allow a second call.
FileReplacement::~FileReplacement() { abandon(); }

namespace {

// Bytes written between two starts of the write-back.
constexpr int64_t writeBackBytes = int64_t{1} << 20;

}  // namespace

bool FileReplacement::write(const uint8_t* bytes, size_t count) {
    if (!file_ || !fileOperationGoesAhead(FileOperation::writeFile) || std::fwrite(bytes, 1, count, file_) != count)
        return false;
    // The disk takes the first bytes while the rest are made and written, so
    // that the flush of the commit waits for the last of them only.
    written_ += static_cast<int64_t>(count);
    return written_ - writeBackFrom_ < writeBackBytes || startWriteBack();
}

bool FileReplacement::commit() {
    if (!file_) return false;
    const bool committed = finish();
    if (!committed) abandon();
    return committed;
}

// The host decides where the file name starts and how long it may be.
std::string hiddenTemporaryName(const std::string& target, size_t nameStart, size_t longestName, int slot) {
    const std::string suffix = ".dunerise-" + std::to_string(slot);
    // With longestName 255 and slot 3 the suffix takes 11 bytes and the leading dot one, leaving
    // 243 for the name.
    const size_t room = longestName > suffix.size() + 1 ? longestName - suffix.size() - 1 : 0;
    const size_t nameLength = target.size() - nameStart;
    size_t kept = std::min(nameLength, room);
    // Never inside a UTF-8 character.
    while (kept > 0 && kept < nameLength && (static_cast<unsigned char>(target[nameStart + kept]) & 0xC0) == 0x80) {
        --kept;
    }
    return target.substr(0, nameStart) + "." + target.substr(nameStart, kept) + suffix;
}
