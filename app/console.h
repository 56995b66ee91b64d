#pragma once

// Prints one piece of a console line to standard output and flushes it at once,
// so that a long run shows each file as it is reached.
void printPiece(const char* format, ...) __attribute__((format(printf, 1, 2)));
