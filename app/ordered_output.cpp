/*
 * Writes a piece straight out when its slot is at the front of the deque and keeps it in memory
 * otherwise, until close() moves the front on. The deque and first_ change together under one
 * mutex, so slot - first_ is the index of a slot not yet passed over.
 */
#include "app/ordered_output.h"

#include <cstdio>

int64_t OrderedOutput::openSlot() {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_.emplace_back();
    return first_ + static_cast<int64_t>(slots_.size()) - 1;
}

void OrderedOutput::write(ConsoleStream stream, const std::string& text) {
    FILE* file = stream == ConsoleStream::out ? stdout : stderr;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

void OrderedOutput::print(int64_t slot, ConsoleStream stream, std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slot == first_) {
        write(stream, text);
    } else {
        slots_[static_cast<size_t>(slot - first_)].held.push_back({stream, std::move(text)});
    }
}

void OrderedOutput::close(int64_t slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[static_cast<size_t>(slot - first_)].closed = true;
    // The turn passes on over every closed slot; the next one's held pieces
    // go out at once.
    while (!slots_.empty() && slots_.front().closed) {
        slots_.pop_front();
        ++first_;
        if (slots_.empty()) break;
        Slot& next = slots_.front();
        // The held text goes out before the loop tests whether this slot is closed too, so a slot
        // that closed early still prints everything before it is dropped.
        for (const Piece& piece : next.held) write(piece.stream, piece.text);
        next.held.clear();
        next.held.shrink_to_fit();
    }
}
