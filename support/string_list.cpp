#include "support/string_list.h"

#include "support/allocation.h"

Status StringList::changeStorage(int32_t newCapacity) {
    std::unique_ptr<TextString[]> fresh = allocateArray<TextString>(static_cast<size_t>(newCapacity));
    if (!fresh) return failure(FailureKind::outOfMemory);
    for (int32_t i = 0; i < count; ++i) {
        const Status copied = fresh[i].assign(items[i]);
        if (!copied.ok()) return copied;
    }
    items = std::move(fresh);
    capacity = newCapacity;
    return success();
}

Status StringList::growForOneMore() {
    if (count < capacity) return success();
    int64_t newCapacity = capacity < 4 ? 4 : static_cast<int64_t>(capacity) + capacity / 2;
    if (newCapacity > INT32_MAX) {
        if (capacity == INT32_MAX) return failure(FailureKind::tooLarge, newCapacity);
        newCapacity = INT32_MAX;
    }
    return changeStorage(static_cast<int32_t>(newCapacity));
}

Status StringList::append(const StringList& other) {
    // Taken first: other may be this list, whose count changes below.
    const int32_t otherCount = other.count;
    const int64_t total = static_cast<int64_t>(count) + otherCount;
    if (total > INT32_MAX) return failure(FailureKind::tooLarge, total);
    if (total > capacity) {
        const Status grown = changeStorage(static_cast<int32_t>(total));
        if (!grown.ok()) return grown;
    }
    // Room first, texts second: a failure then changes no element.
    for (int32_t i = 0; i < otherCount; ++i) {
        const Status room = items[count + i].makeRoom(other.items[i].length);
        if (!room.ok()) return room;
    }
    for (int32_t i = 0; i < otherCount; ++i) (void)items[count + i].assign(other.items[i]);  // has room
    count += otherCount;
    return success();
}

Status StringList::reserve(int32_t n) {
    if (capacity < n) return changeStorage(n);
    return success();
}

void StringList::clear() {
    items.reset();
    count = 0;
    capacity = 0;
}

// A value without a buffer is the trace of a copy that found no memory; taking
// it would turn a lost text into an empty one.
Status StringList::pushBack(TextString value) {
    if (!value.buffer) return failure(FailureKind::outOfMemory);
    const Status grown = growForOneMore();
    if (!grown.ok()) return grown;
    const Status taken = items[count].assign(value);
    if (taken.ok()) ++count;
    return taken;
}

Status StringList::insert(TextString value, int32_t index) {
    if (index < 0) return failure(FailureKind::invalidArgument, index);
    if (!value.buffer) return failure(FailureKind::outOfMemory);
    if (index > count) index = count;
    const Status grown = growForOneMore();
    if (!grown.ok()) return grown;
    // Room first, texts second: a failure then leaves every element as it was.
    for (int32_t i = count; i > index; --i) {
        const Status room = items[i].makeRoom(items[i - 1].length);
        if (!room.ok()) return room;
    }
    const Status room = items[index].makeRoom(value.length);
    if (!room.ok()) return room;
    for (int32_t i = count; i > index; --i) (void)items[i].assign(items[i - 1]);  // each has room
    (void)items[index].assign(value);
    ++count;
    return success();
}
