#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

enum class ConsoleStream { out, err };

// Console pieces of work done at once, printed as if the work had been done one
// after the other. Each piece of work has a slot, opened in the order the
// sequential program would print; pieces of the slot whose turn it is are
// written and flushed as they come, those of later slots are held until every
// slot before them is closed.
class OrderedOutput {
public:
    // Opens the next slot in print order.
    int64_t openSlot();
    void print(int64_t slot, ConsoleStream stream, std::string text);
    // No more pieces come for the slot.
    void close(int64_t slot);

private:
    struct Piece {
        ConsoleStream stream;
        std::string text;
    };
    struct Slot {
        std::vector<Piece> held;
        bool closed = false;
    };
    static void write(ConsoleStream stream, const std::string& text);

    std::mutex mutex_;
    std::deque<Slot> slots_;  // from the slot whose turn it is on
    int64_t first_ = 0;       // the number of slots_.front()
};
