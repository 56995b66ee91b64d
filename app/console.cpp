#include "app/console.h"

#include <cstdarg>
#include <cstdio>

void printPiece(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vprintf(format, arguments);
    va_end(arguments);
    std::fflush(stdout);
}
