#pragma once

// Prints one piece of a console line to standard output and flushes it at once,
// so that a long run shows each file as it is reached.
void printPiece(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints one line of -verbose notes to standard error, flushed, after
// everything printed to standard output so far.
void printNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
