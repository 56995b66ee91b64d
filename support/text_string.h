#pragma once

#include <cstdint>
#include <memory>

#include "support/failure_reason.h"

// A growable, owning, NUL-terminated byte string. It holds no pointer into
// itself, so a whole value may be moved by a sort.
//
// An operation that cannot have its memory (outOfMemory), or whose text would
// not fit a 32-bit length (tooLarge), says so in its Status and leaves the
// string as it was. A constructor that cannot allocate (and the source of a
// move) leaves an empty string without a buffer, which reads as "" and takes
// text like any other; where that matters, build with assign or concat.
struct TextString {
    std::unique_ptr<char[]> buffer;
    int32_t capacity = 0;  // bytes of buffer; at least length + 1 and never below 16 once allocated
    int32_t length = 0;    // characters before the terminating NUL

    TextString();
    TextString(const char* text);  // NOLINT: a text converts to a string wherever one is wanted
    TextString(const TextString& other) = delete;
    TextString(TextString&& other) noexcept;
    ~TextString() = default;

    TextString& operator=(const TextString& other) = delete;
    TextString& operator=(TextString&& other) noexcept;

    // Replace the text, growing by doubling.
    Status assign(const TextString& other);
    Status assign(const char* text);

    // Grows the buffer by doubling, keeping the text, until it holds a text of
    // textLength characters.
    Status makeRoom(int64_t textLength);

    // Makes result the own text followed by the argument; this string is
    // unchanged, and so is result on failure.
    Status concat(const char* text, TextString& result) const;
    Status concat(const TextString& other, TextString& result) const;

    // Offset of the first occurrence of text, or -1. An empty text is found at 0.
    int32_t find(const char* text) const;

    // Writes ch at position if it lies within the text; a NUL there cuts the text.
    void setChar(int32_t position, char ch);

    const char* text() const { return buffer ? buffer.get() : ""; }

private:
    Status assignBytes(const char* text, int64_t textLength);
};
