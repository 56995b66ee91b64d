/*
 * Decides from the given facts alone; a count of 0 or 2 gives false.
 */
#include "support/console_wait.h"

bool waitsBeforeClosing(const ConsoleFacts& facts) {
    return facts.attachedProcesses == 1 && facts.inputIsConsole && facts.outputIsConsole;
}
