#include "support/text_string.h"

#include <cstring>
#include <utility>

#include "support/allocation.h"

namespace {

constexpr int32_t minimumCapacity = 16;

// Capacity for a string built from nothing: 16, then half steps. Zero when the
// needed size does not fit the 32-bit capacity.
int32_t halfStepCapacity(int64_t needed) {
    int64_t capacity = minimumCapacity;
    while (capacity < needed) capacity += capacity / 2;
    return capacity > INT32_MAX ? 0 : static_cast<int32_t>(capacity);
}

// Capacity for an existing string taking a longer text: doubling from the
// current one. Zero when it does not fit.
int64_t doubledCapacity(int64_t capacity, int64_t needed) {
    if (capacity < minimumCapacity) capacity = minimumCapacity;  // a string without a buffer
    while (capacity < needed) capacity *= 2;
    return capacity > INT32_MAX ? 0 : capacity;
}

}  // namespace

TextString::TextString() {
    buffer = allocateArray<char>(minimumCapacity);
    if (!buffer) return;
    buffer[0] = '\0';
    capacity = minimumCapacity;
}

TextString::TextString(const char* text) {
    const size_t textLength = std::strlen(text);
    const int32_t newCapacity = textLength < INT32_MAX ? halfStepCapacity(static_cast<int64_t>(textLength) + 1) : 0;
    if (newCapacity == 0) return;
    buffer = allocateArray<char>(static_cast<size_t>(newCapacity));
    if (!buffer) return;
    std::memcpy(buffer.get(), text, textLength + 1);
    capacity = newCapacity;
    length = static_cast<int32_t>(textLength);
}

TextString::TextString(TextString&& other) noexcept
    : buffer(std::move(other.buffer)), capacity(other.capacity), length(other.length) {
    other.capacity = 0;
    other.length = 0;
}

TextString& TextString::operator=(TextString&& other) noexcept {
    // Swapping keeps both sides owning a buffer.
    std::swap(buffer, other.buffer);
    std::swap(capacity, other.capacity);
    std::swap(length, other.length);
    return *this;
}

Status TextString::assign(const TextString& other) { return assignBytes(other.text(), other.length); }

Status TextString::assign(const char* text) { return assignBytes(text, static_cast<int64_t>(std::strlen(text))); }

Status TextString::makeRoom(int64_t textLength) {
    if (textLength < 0 || textLength >= INT32_MAX) return failure(FailureKind::tooLarge, textLength);
    if (buffer && capacity >= textLength + 1) return success();
    const int64_t newCapacity = doubledCapacity(capacity, textLength + 1);
    if (newCapacity == 0) return failure(FailureKind::tooLarge, textLength);
    // The new buffer comes first so that a failure keeps the old text.
    std::unique_ptr<char[]> grown = allocateArray<char>(static_cast<size_t>(newCapacity));
    if (!grown) return failure(FailureKind::outOfMemory);
    std::memcpy(grown.get(), text(), static_cast<size_t>(length) + 1);
    buffer = std::move(grown);
    capacity = static_cast<int32_t>(newCapacity);
    return success();
}

Status TextString::assignBytes(const char* text, int64_t textLength) {
    if (text == buffer.get()) return success();  // the own text
    const Status room = makeRoom(textLength);
    if (!room.ok()) return room;
    std::memmove(buffer.get(), text, static_cast<size_t>(textLength));  // text may lie in the own buffer
    buffer[textLength] = '\0';
    length = static_cast<int32_t>(textLength);
    return success();
}

Status TextString::concat(const char* text, TextString& result) const {
    const int64_t ownLength = length;
    const int64_t total = ownLength + static_cast<int64_t>(std::strlen(text));
    if (total >= INT32_MAX) return failure(FailureKind::tooLarge, total);
    int64_t newCapacity = halfStepCapacity(ownLength + 1);
    if (newCapacity == 0) return failure(FailureKind::tooLarge, total);
    if (newCapacity < total + 1) newCapacity = doubledCapacity(newCapacity, total + 1);
    if (newCapacity == 0) return failure(FailureKind::tooLarge, total);
    std::unique_ptr<char[]> joined = allocateArray<char>(static_cast<size_t>(newCapacity));
    if (!joined) return failure(FailureKind::outOfMemory);
    std::memcpy(joined.get(), this->text(), static_cast<size_t>(ownLength));
    std::memcpy(joined.get() + ownLength, text, static_cast<size_t>(total - ownLength) + 1);
    // result may be this string or hold text: both have been copied by now.
    result.buffer = std::move(joined);
    result.capacity = static_cast<int32_t>(newCapacity);
    result.length = static_cast<int32_t>(total);
    return success();
}

Status TextString::concat(const TextString& other, TextString& result) const { return concat(other.text(), result); }

int32_t TextString::find(const char* text) const {
    const char* own = this->text();
    const char* found = std::strstr(own, text);
    return found ? static_cast<int32_t>(found - own) : -1;
}

void TextString::setChar(int32_t position, char ch) {
    if (position < 0 || position >= length) return;
    buffer[position] = ch;
    if (ch == '\0') length = position;
}
