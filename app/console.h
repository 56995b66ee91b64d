#pragma once

#include <cstdint>

class OrderedOutput;

// Prints one piece of a console line to standard output and flushes it at once,
// so that a long run shows each file as it is reached. On a thread that does
// one piece of work of a batch (see ConsoleSlot) the piece goes to that work's
// slot of the batch's ordered output instead.
void printPiece(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints one line of -verbose notes to standard error, flushed, after
// everything printed to standard output so far (in a batch: in its work's slot).
void printNote(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether the calling thread's standard-output line is open: its last piece
// did not end the line. A work starts with its opening piece printed; one cut
// short ends its line with "ERROR" only where it is still open.
bool lineIsOpen();
void setLineOpen(bool open);

// While it lives, the calling thread's pieces go to one slot of an ordered output.
class ConsoleSlot {
public:
    ConsoleSlot(OrderedOutput& output, int64_t slot);
    ~ConsoleSlot();
    ConsoleSlot(const ConsoleSlot&) = delete;
    ConsoleSlot& operator=(const ConsoleSlot&) = delete;

private:
    OrderedOutput* previousOutput_;
    int64_t previousSlot_;
};
