#pragma once

#include <cstdint>

// The file operations that change what is on disk, as a test sees them.
// Before each one the hook, when set, is called: it may end the process
// there (to see what a kill at that moment leaves) or make the operation
// fail as a full disk would. The program never sets it; a test program of
// the test suite does.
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

extern FileOperationHook fileOperationHook;

// Whether the operation may go ahead: true unless a hook says otherwise.
inline bool fileOperationGoesAhead(FileOperation operation) {
    return !fileOperationHook || fileOperationHook(operation);
}
