#pragma once

#include <cstdint>

// The file operations that change what is on disk, as a test sees them.
// Before each one the hook of the FileOperationWatch in force, if any, is
// called: it may end the process there (to see what a kill at that moment
// leaves) or make the operation fail as a full disk would. The program never
// makes one; a test program of the test suite does.
enum class FileOperation : uint8_t {
    makeFolder,
    createFile,
    writeFile,
    flushFile,
    renameFile,
    removeFile,
};

// Returns false, with errno set, for an operation that is to fail.
using FileOperationHook = bool (*)(FileOperation operation);

// While it lives, every file operation of the process asks its hook first;
// when it ends, the watch made before it (or none) is in force again. Made
// before the work it watches starts, and ended after that has finished.
class FileOperationWatch {
public:
    explicit FileOperationWatch(FileOperationHook hook);
    ~FileOperationWatch();
    FileOperationWatch(const FileOperationWatch&) = delete;
    FileOperationWatch& operator=(const FileOperationWatch&) = delete;

private:
    FileOperationHook previous_;
};

// Whether the operation may go ahead: true unless a watch's hook says otherwise.
bool fileOperationGoesAhead(FileOperation operation);
