#include "support/file_operation_hook.h"

#include <atomic>

namespace {

// The hook of the watch in force; threads that write files read it.
std::atomic<FileOperationHook> watchingHook{nullptr};

}  // namespace

FileOperationWatch::FileOperationWatch(FileOperationHook hook) : previous_(watchingHook.exchange(hook)) {}

FileOperationWatch::~FileOperationWatch() { watchingHook.store(previous_); }

bool fileOperationGoesAhead(FileOperation operation) {
    const FileOperationHook hook = watchingHook.load();
    return !hook || hook(operation);
}
