#include "support/host_console.h"

#include <windows.h>

#include <cstdlib>

namespace {

UINT consoleCodePageBefore = 0;

// A console handle, not a file, a pipe or the NUL device (which is a
// character device too).
bool isConsole(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode) != 0;
}

// The console is the user's, shared with what runs after the program.
void restoreConsoleCodePage() { SetConsoleOutputCP(consoleCodePageBefore); }

}  // namespace

void useUtf8ConsoleOutput() {
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_CHAR) return;
    const UINT before = GetConsoleOutputCP();
    if (before == 0 || before == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    consoleCodePageBefore = before;
    std::atexit(restoreConsoleCodePage);
}

ConsoleFacts consoleFacts() {
    ConsoleFacts facts;
    // Two entries tell one process alone from several; the count is the
    // whole number whatever the room.
    DWORD processes[2];
    facts.attachedProcesses = GetConsoleProcessList(processes, 2);
    facts.inputIsConsole = isConsole(STD_INPUT_HANDLE);
    facts.outputIsConsole = isConsole(STD_OUTPUT_HANDLE);
    return facts;
}
