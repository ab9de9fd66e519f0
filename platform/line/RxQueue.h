// The bytes a host source holds for its UART, oldest first.
//
// A ring that grows by doubling: in a steady stream it settles at the size a
// wake-up's bytes need, and taking and adding bytes then costs no allocation
// (a deque would free and allocate a block every few dozen bytes). Once a
// backlog far beyond that (the program was stopped) is worked off, the memory
// goes back. A host source reads no more while the ring would grow beyond
// about 1 MB (then the host device or the connection holds the rest).
#pragma once

#include <cstddef>
#include <vector>

#include "platform/line/LineSource.h"

namespace platform {

class RxQueue {
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    const RxByte& front() const { return slots_[head_]; }
    void pop_front() {
        head_ = (head_ + 1) & (slots_.size() - 1);
        if (--count_ == 0 && slots_.size() > kKeep) {
            std::vector<RxByte>().swap(slots_);
            head_ = 0;
        }
    }
    void push_back(const RxByte& byte) {
        if (count_ == slots_.size()) grow();
        slots_[(head_ + count_) & (slots_.size() - 1)] = byte;
        ++count_;
    }
    void clear() { head_ = count_ = 0; }
    std::size_t capacity() const { return slots_.size(); }
    // Whether `count` more bytes fit within the hold limit.
    bool hasRoomFor(std::size_t count) const { return count_ + count <= kHoldLimit; }

private:
    // What a stream at 2.5 Mbit/s brings in the window for which the machine
    // gathers input (1/60 s).
    static constexpr std::size_t kKeep = 4096;
    static constexpr std::size_t kHoldLimit = (1 << 20) / sizeof(RxByte);

    void grow() {
        std::vector<RxByte> bigger(slots_.empty() ? 256 : slots_.size() * 2);
        for (std::size_t i = 0; i < count_; ++i) bigger[i] = slots_[(head_ + i) & (slots_.size() - 1)];
        slots_.swap(bigger);
        head_ = 0;
    }

    std::vector<RxByte> slots_;
    std::size_t head_ = 0, count_ = 0;
};

}  // namespace platform
