#include "support/host_console.h"

#include <windows.h>

#include <cstdlib>

namespace {

UINT consoleCodePageBefore = 0;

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
