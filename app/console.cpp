/*
 * Formats printf-style pieces and sends them either straight to stdout or stderr, flushed at once,
 * or as finished text to one slot of an OrderedOutput. The choice is per-thread state: a
 * ConsoleSlot sets the output and slot number for its lifetime, and printTo, which both print
 * functions go through, reads them. Another per-thread flag follows whether the last
 * standard-output piece ended its line.
 */
#include "app/console.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>

#include "app/ordered_output.h"
#include "support/allocation.h"

namespace {

thread_local OrderedOutput* slotOutput = nullptr;
thread_local int64_t slotNumber = 0;
thread_local bool openLine = false;

// Whether a piece leaves its line open: it ends in anything but a line end.
// Found without exceptions; a long piece whose text cannot be had counts as open.
bool leavesLineOpen(const char* format, va_list arguments) {
    char text[512];
    va_list first;
    va_copy(first, arguments);
    const int length = std::vsnprintf(text, sizeof text, format, first);
    va_end(first);
    // An empty piece, or one that cannot be formatted, leaves the line as it was.
    if (length <= 0) return openLine;
    if (static_cast<size_t>(length) < sizeof text) return text[length - 1] != '\n';
    std::unique_ptr<char[]> whole = allocateArray<char>(static_cast<size_t>(length) + 1);
    if (!whole) return true;
    va_list second;
    va_copy(second, arguments);
    std::vsnprintf(whole.get(), static_cast<size_t>(length) + 1, format, second);
    va_end(second);
    return whole[length - 1] != '\n';
}

void printTo(ConsoleStream stream, const char* format, va_list arguments) {
    // Notes leave the flag alone. The test works on copies, so arguments is still unread for the
    // printing below.
    if (stream == ConsoleStream::out) openLine = leavesLineOpen(format, arguments);
    if (!slotOutput) {
        FILE* file = stream == ConsoleStream::out ? stdout : stderr;
        if (file == stderr) std::fflush(stdout);
        std::vfprintf(file, format, arguments);
        std::fflush(file);
        return;
    }
    // Measuring the length uses up arguments, so the second pass needs its own copy.
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(&text[0], text.size() + 1, format, again);
    va_end(again);
    slotOutput->print(slotNumber, stream, std::move(text));
}

}  // namespace

void printPiece(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printTo(ConsoleStream::out, format, arguments);
    va_end(arguments);
}

void printNote(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    printTo(ConsoleStream::err, format, arguments);
    va_end(arguments);
}

bool lineIsOpen() { return openLine; }

void setLineOpen(bool open) { openLine = open; }

ConsoleSlot::ConsoleSlot(OrderedOutput& output, int64_t slot) : previousOutput_(slotOutput), previousSlot_(slotNumber) {
    slotOutput = &output;
    slotNumber = slot;
}

// Putting the previous pair back lets slots nest on a thread, provided they end in reverse order.
ConsoleSlot::~ConsoleSlot() {
    slotOutput = previousOutput_;
    slotNumber = previousSlot_;
}
