/*
 * Leaves output bytes alone and reports default facts, whatever the terminal.
 */
#include "support/host_console.h"

void useUtf8ConsoleOutput() {}

ConsoleFacts consoleFacts() { return ConsoleFacts(); }
