#include "support/file_replacement.h"

#include <cerrno>

#include "support/file_operation_hook.h"
#include "support/host_files.h"

FileReplacement::~FileReplacement() { abandon(); }

bool FileReplacement::write(const uint8_t* bytes, size_t count) {
    return file_ && fileOperationGoesAhead(FileOperation::writeFile) && std::fwrite(bytes, 1, count, file_) == count;
}

bool FileReplacement::commit() {
    if (!file_) return false;
    const bool flushed =
        fileOperationGoesAhead(FileOperation::flushFile) && std::fflush(file_) == 0 && flushToDisk(file_);
    const int flushError = errno;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!flushed) errno = flushError;
    if (!flushed || !closed) return false;
    if (!fileOperationGoesAhead(FileOperation::renameFile) || !replaceTarget(temporary_, target_)) return false;
    temporary_.clear();
    return true;
}

void FileReplacement::abandon() {
    const int error = errno;  // the reason of the failure that led here
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temporary_.empty() && fileOperationGoesAhead(FileOperation::removeFile)) removeFile(temporary_.c_str());
    temporary_.clear();
    errno = error;
}
