#include "support/string_list.h"

#include "support/allocation.h"

bool StringList::changeStorage(int32_t newCapacity) {
    std::unique_ptr<TextString[]> fresh = allocateArray<TextString>(static_cast<size_t>(newCapacity));
    if (!fresh) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (!fresh[i].assign(items[i])) return false;
    }
    items = std::move(fresh);
    capacity = newCapacity;
    return true;
}

bool StringList::growForOneMore() {
    if (count < capacity) return true;
    int64_t newCapacity = capacity < 4 ? 4 : static_cast<int64_t>(capacity) + capacity / 2;
    if (newCapacity > INT32_MAX) {
        if (capacity == INT32_MAX) return false;
        newCapacity = INT32_MAX;
    }
    return changeStorage(static_cast<int32_t>(newCapacity));
}

void StringList::append(const StringList& other) {
    // Taken first: other may be this list, whose count changes below.
    const int32_t otherCount = other.count;
    const int64_t total = static_cast<int64_t>(count) + otherCount;
    if (total > INT32_MAX) return;
    if (total > capacity && !changeStorage(static_cast<int32_t>(total))) return;
    // Room first, texts second: a failure then changes no element.
    for (int32_t i = 0; i < otherCount; ++i) {
        if (!items[count + i].makeRoom(other.items[i].length)) return;
    }
    for (int32_t i = 0; i < otherCount; ++i) items[count + i].assign(other.items[i]);
    count += otherCount;
}

void StringList::reserve(int32_t n) {
    if (capacity < n) changeStorage(n);
}

void StringList::clear() {
    items.reset();
    count = 0;
    capacity = 0;
}

// A value without a buffer is the trace of a copy that found no memory; taking
// it would turn a lost text into an empty one.
void StringList::pushBack(TextString value) {
    if (!value.buffer || !growForOneMore()) return;
    if (items[count].assign(value)) ++count;
}

void StringList::insert(TextString value, int32_t index) {
    if (index < 0 || !value.buffer) return;
    if (index > count) index = count;
    if (!growForOneMore()) return;
    // Room first, texts second: a failure then leaves every element as it was.
    for (int32_t i = count; i > index; --i) {
        if (!items[i].makeRoom(items[i - 1].length)) return;
    }
    if (!items[index].makeRoom(value.length)) return;
    for (int32_t i = count; i > index; --i) items[i].assign(items[i - 1]);
    items[index].assign(value);
    ++count;
}
