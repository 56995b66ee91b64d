#pragma once

#include "support/console_wait.h"

// Prepares standard output for the program's UTF-8 texts: where it is a
// Windows console, the console shows UTF-8 until the program ends. Elsewhere
// (a pipe, a file, a POSIX terminal) the bytes go out as they are.
void useUtf8ConsoleOutput();

// The console the program runs in, as the host tells it. A POSIX terminal
// belongs to the shell that started the program: no console of its own.
ConsoleFacts consoleFacts();
