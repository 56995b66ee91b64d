#pragma once

#include <cstdint>
#include <memory>

// A growable, owning, NUL-terminated byte string. It holds no pointer into
// itself, so a whole value may be moved by a sort.
//
// When memory cannot be had, an operation leaves the string as it was; a
// constructor that cannot allocate (and the source of a move) leaves an empty
// string without a buffer, which reads as "" and takes text like any other.
struct TextString {
    std::unique_ptr<char[]> buffer;
    int32_t capacity = 0;  // bytes of buffer; at least length + 1 and never below 16 once allocated
    int32_t length = 0;    // characters before the terminating NUL

    TextString();
    TextString(const char* text);  // NOLINT: a text converts to a string wherever one is wanted
    TextString(const TextString& other);
    TextString(TextString&& other) noexcept;
    ~TextString() = default;

    TextString& operator=(const TextString& other);
    TextString& operator=(TextString&& other) noexcept;

    // Replace the text, growing by doubling. The result is false only when the
    // buffer could not be grown; the string is then unchanged.
    bool assign(const TextString& other);
    bool assign(const char* text);

    // Grows the buffer by doubling, keeping the text, until it holds a text of
    // textLength characters. False, with nothing changed, when memory fails.
    bool makeRoom(int64_t textLength);

    // The own text followed by the argument; this string is unchanged.
    TextString concat(const char* text) const;
    TextString concat(const TextString& other) const;

    // Offset of the first occurrence of text, or -1. An empty text is found at 0.
    int32_t find(const char* text) const;

    // Writes ch at position if it lies within the text; a NUL there cuts the text.
    void setChar(int32_t position, char ch);

    const char* text() const { return buffer ? buffer.get() : ""; }

private:
    bool assignBytes(const char* text, int64_t textLength);
};
