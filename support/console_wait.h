#pragma once

#include <cstdint>

// What the program knows of the console it runs in when it starts.
struct ConsoleFacts {
    // Processes attached to the console, the program included; 0 without one.
    uint32_t attachedProcesses = 0;
    bool inputIsConsole = false;   // standard input reads the console (not a file or pipe)
    bool outputIsConsole = false;  // standard output writes to it
};

// Whether the program waits for Enter before it ends: when its console was
// made for it alone (Windows made one as it was started from Explorer, by a
// double-click or a drop on its icon, or by "start"), that console's window
// closes with it, and its output could not be read. A program started from a
// shell shares the shell's console and never waits; nor does one whose input
// or output is redirected, which a script may rely on.
bool waitsBeforeClosing(const ConsoleFacts& facts);
