#include "app/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "app/ordered_output.h"

namespace {

thread_local OrderedOutput* slotOutput = nullptr;
thread_local int64_t slotNumber = 0;

void printTo(ConsoleStream stream, const char* format, va_list arguments) {
    if (!slotOutput) {
        FILE* file = stream == ConsoleStream::out ? stdout : stderr;
        if (file == stderr) std::fflush(stdout);
        std::vfprintf(file, format, arguments);
        std::fflush(file);
        return;
    }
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

ConsoleSlot::ConsoleSlot(OrderedOutput& output, int64_t slot) : previousOutput_(slotOutput), previousSlot_(slotNumber) {
    slotOutput = &output;
    slotNumber = slot;
}

ConsoleSlot::~ConsoleSlot() {
    slotOutput = previousOutput_;
    slotNumber = previousSlot_;
}
