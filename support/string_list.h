#pragma once

#include <cstdint>
#include <memory>

#include "support/text_string.h"

// A growable array of TextString. Callers read items[i] for i < count directly
// and may reorder the used elements in place. Slots from count up to capacity
// hold empty strings.
//
// When storage cannot be allocated (or an element cannot take its text), an
// operation says so in its Status and leaves the elements and count as they
// were. pushBack and insert refuse a value without a buffer (the trace of a
// copy that found no memory) as out of memory.
struct StringList {
    std::unique_ptr<TextString[]> items;
    int32_t count = 0;
    int32_t capacity = 0;

    StringList() = default;
    ~StringList() = default;
    StringList(const StringList&) = delete;
    StringList& operator=(const StringList&) = delete;

    virtual Status append(const StringList& other);
    virtual Status reserve(int32_t n);
    virtual void clear();
    virtual Status pushBack(TextString value);
    // A negative index is refused (invalidArgument); an index at or beyond
    // count appends.
    virtual Status insert(TextString value, int32_t index);

private:
    Status changeStorage(int32_t newCapacity);
    Status growForOneMore();
};
