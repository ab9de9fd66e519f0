#include "platform/pc/Pic8259.h"

namespace platform {

namespace {
constexpr std::uint16_t kCommandPort = 0x20;
constexpr std::uint16_t kDataPort = 0x21;
constexpr std::uint8_t kNonSpecificEoi = 0x20;

int lowestBit(std::uint8_t bits) {
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i)) return i;
    return 8;
}
}  // namespace

std::uint8_t Pic8259::read(std::uint16_t port) const {
    // Reading the command port gives the request register (the power-on
    // default of OCW3); the data port gives the mask.
    return port == kDataPort ? imr_ : irr_;
}

void Pic8259::write(std::uint16_t port, std::uint8_t value) {
    if (port == kDataPort) {
        imr_ = value;
        return;
    }
    if (port == kCommandPort && value == kNonSpecificEoi) {
        // Ends the highest-priority interrupt in service.
        int line = lowestBit(isr_);
        if (line < 8) isr_ &= static_cast<std::uint8_t>(~(1u << line));
    }
    // Initialisation words and other commands are not used by the system.
}

void Pic8259::setLine(int line, bool level) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    const bool was = levels_ & bit;
    if (level && !was) irr_ |= bit;
    if (!level) irr_ &= static_cast<std::uint8_t>(~bit);
    levels_ = level ? (levels_ | bit) : (levels_ & ~bit);
}

std::optional<int> Pic8259::pending() const {
    const int request = lowestBit(irr_ & ~imr_);
    // Fully nested mode: only a line of higher priority than every line in
    // service gets through.
    if (request < 8 && request < lowestBit(isr_)) return request;
    return std::nullopt;
}

void Pic8259::acknowledge(int line) {
    const std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    irr_ &= static_cast<std::uint8_t>(~bit);
    isr_ |= bit;
}

}  // namespace platform
