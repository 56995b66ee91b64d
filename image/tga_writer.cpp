#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image/buffer_size.h"
#include "image/image.h"
#include "image/tga_format.h"
#include "support/allocation.h"
#include "support/thread_pool.h"

namespace {

// The output usually replaces the user's own input. The picture therefore goes
// into a temporary file beside the target, which takes the target's place only
// once it is complete; until then the target stays as it was.
class PendingFile {
public:
    ~PendingFile() { abandon(); }

    // Each step that fails leaves errno as the system set it.
    bool open(const std::string& target) {
        target_ = target;
        std::string pattern = temporaryPattern(target);
        const int fd = mkstemp(&pattern[0]);
        if (fd < 0) return false;
        temporary_ = pattern;
        file_ = fdopen(fd, "wb");
        if (!file_) {
            const int error = errno;
            close(fd);
            errno = error;
            return false;
        }
        return fchmod(fd, modeForTarget(target)) == 0;
    }

    bool write(const uint8_t* bytes, size_t count) {
        return std::fwrite(bytes, 1, count, file_) == count;
    }

    bool commit() {
        const bool flushed = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
        const int flushError = errno;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!flushed) errno = flushError;
        if (!flushed || !closed) return false;
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
        temporary_.clear();
        return true;
    }

private:
    // The target's name with a random suffix, in the target's directory. A
    // name too long to take the suffix is cut short, so that every name the
    // directory holds can be replaced.
    static std::string temporaryPattern(const std::string& target) {
        const char suffix[] = ".XXXXXX";
        const size_t suffixLength = sizeof suffix - 1;
        const size_t slash = target.rfind('/');
        const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
        const std::string directory = nameStart == 0 ? "." : target.substr(0, nameStart);
        const long longest = pathconf(directory.c_str(), _PC_NAME_MAX);
        const size_t nameMax = longest > 0 ? static_cast<size_t>(longest) : size_t{NAME_MAX};
        const size_t kept = nameMax > suffixLength ? std::min(target.size() - nameStart, nameMax - suffixLength) : 0;
        return target.substr(0, nameStart + kept) + suffix;
    }

    // An existing target keeps its permission bits; a new file gets those a
    // plain fopen would have given it.
    static mode_t modeForTarget(const std::string& target) {
        struct stat info;
        if (stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }

    void abandon() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        if (!temporary_.empty()) unlink(temporary_.c_str());
        temporary_.clear();
    }

    std::string target_;
    std::string temporary_;
    FILE* file_ = nullptr;
};

// Writing through a symbolic link replaces the file it points at, as opening
// the link for writing would, and keeps the link.
std::string resolveTarget(const char* path) {
    struct stat info;
    if (lstat(path, &info) == 0 && S_ISLNK(info.st_mode)) {
        if (char* resolved = realpath(path, nullptr)) {
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
    }
    return path;
}

// Bytes formatted before each write, and per thread below which spreading
// the formatting over threads costs more than it saves.
constexpr size_t blockBytes = size_t{8} << 20;
constexpr size_t bytesPerThread = 256 * 1024;

// One stored row as the file holds it: B, G, R(, A), or the bytes as they
// stand for one component.
void formatRow(const uint8_t* from, uint8_t* to, size_t width, size_t pixelBytes) {
    if (pixelBytes == 1) {
        std::memcpy(to, from, width);
        return;
    }
    for (size_t x = 0; x < width; ++x, from += pixelBytes, to += pixelBytes) {
        to[0] = from[2];
        to[1] = from[1];
        to[2] = from[0];
        if (pixelBytes == 4) to[3] = from[3];
    }
}

// The header holds each side in 16 bits; a larger side cannot be written.
bool holdsWritablePixels(const Image& image) {
    if (image.components != 1 && image.components != 3 && image.components != 4) return false;
    if (image.width > tga::largestSide || image.height > tga::largestSide) return false;
    const int32_t size = checkedBufferSize(image.width, image.height, image.components);
    return size >= 0 && size == image.dataSize && (image.pixels || size == 0);
}

}  // namespace

int Image::writeTga(const char* path, FailureReason* reason) const {
    if (!path || !holdsWritablePixels(*this)) return 0;
    const size_t pixelBytes = static_cast<size_t>(components);
    const size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    // Rows are formatted a block at a time, the rows of a block side by side on
    // the shared pool, and each block is written with one call.
    const int32_t blockRows =
        rowBytes == 0 ? 1 : static_cast<int32_t>(std::max<size_t>(1, std::min<size_t>(height, blockBytes / rowBytes)));
    std::unique_ptr<uint8_t[]> block = allocateArray<uint8_t>(std::max<size_t>(1, blockRows * rowBytes));
    if (!block) {
        recordFailure(reason, FailureKind::outOfMemory);
        return 0;
    }
    const auto systemFailure = [&] {
        recordSystemFailure(reason, FailureKind::cannotWrite, errno);
        return 0;
    };

    errno = 0;
    const std::string target = resolveTarget(path);
    // A file that could not be opened for writing is not replaced either.
    if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) return systemFailure();
    PendingFile file;
    if (!file.open(target)) return systemFailure();

    // Uncompressed true colour, whatever the number of components.
    TgaHeader fields;
    fields.imageType = tga::trueColour;
    fields.pixelDepth = static_cast<uint8_t>(components * 8);
    fields.width = static_cast<uint16_t>(width);
    fields.height = static_cast<uint16_t>(height);
    fields.descriptor = tga::topRowFirst;
    uint8_t header[tga::headerSize];
    encodeTgaHeader(fields, header);
    if (!file.write(header, tga::headerSize)) return systemFailure();

    // Top row first, channels as B, G, R(, A): block row r holds stored row
    // top - r.
    const int64_t rowsPerThread = std::max<int64_t>(1, static_cast<int64_t>(bytesPerThread / std::max<size_t>(1, rowBytes)));
    for (int32_t top = height - 1; top >= 0; top -= blockRows) {
        const int32_t rows = std::min(blockRows, top + 1);
        ThreadPool::shared().parallelFor(rows, rowsPerThread, [&](int64_t first, int64_t end) {
            for (int64_t r = first; r < end; ++r) {
                const uint8_t* from = pixels.get() + static_cast<size_t>(top - r) * rowBytes;
                uint8_t* to = block.get() + static_cast<size_t>(r) * rowBytes;
                formatRow(from, to, static_cast<size_t>(width), pixelBytes);
            }
        });
        if (!file.write(block.get(), static_cast<size_t>(rows) * rowBytes)) return systemFailure();
    }
    return file.commit() ? 1 : systemFailure();
}
