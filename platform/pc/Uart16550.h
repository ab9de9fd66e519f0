// Model of a PC serial port UART of the 8250 / 16450 / 16550 / 16750 family.
//
// Principles of operation: registers and bits are those of the 16550 data
// sheet. The serial side offers what the chip's pins do: room for a received
// byte, a byte completed at a moment with its error bits, and the line
// settings whenever the system has programmed divisor, line control or modem
// control; whatever feeds it (the line pacer) delivers bytes only while there
// is room, so the model never loses one; what an FCR write discards, the line
// is told. Its own timing is the character time alone: the FIFO's character
// time-out. Every change that can affect the interrupt ends in update(),
// which recomputes the identification and the interrupt output; the output
// reaches the PIC only while MCR OUT2 is set, as on a PC. The transmit side
// is always empty: a byte written to THR goes straight to the line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/base/LineSettings.h"
#include "platform/line/UartSeam.h"

namespace platform {

enum class UartModel : std::uint8_t {
    U8250,    // no FIFO, no scratch register
    U16450,   // no FIFO
    U16550,   // FIFO reported (IIR bits 7-6 = 10) but unusable: works as a 16450
    U16550A,  // 16-byte FIFOs
    U16750,   // 16 or 64-byte FIFOs; 64 only by an FCR write with DLAB set
};

class Uart16550 {
public:
    // Register offsets from the base address.
    static constexpr int RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2, LCR = 3, MCR = 4, LSR = 5,
                         MSR = 6, SCR = 7;
    // Bits.
    static constexpr std::uint8_t LCR_DLAB = 0x80;
    static constexpr std::uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT2 = 0x08;
    static constexpr std::uint8_t LSR_DR = 0x01, LSR_THRE = 0x20, LSR_TEMT = 0x40, LSR_FIFO_ERROR = 0x80;
    static constexpr std::uint8_t IER_RDA = 0x01, IER_THRE = 0x02, IER_RLS = 0x04, IER_MS = 0x08;
    static constexpr std::uint8_t FCR_ENABLE = 0x01, FCR_CLEAR_RX = 0x02, FCR_CLEAR_TX = 0x04, FCR_64BYTE = 0x20;
    // Interrupt identifications (IIR bits 3-0).
    static constexpr std::uint8_t ID_MODEM = 0x00, ID_NONE = 0x01, ID_THRE = 0x02, ID_RDA = 0x04, ID_LINE = 0x06,
                                  ID_TIMEOUT = 0x0C;

    explicit Uart16550(UartModel model = UartModel::U16550A);

    void connect(UartLine* line) { line_ = line; }
    // Called with the interrupt output whenever it may have changed.
    void onInterrupt(std::function<void(bool)> sink) { sink_ = std::move(sink); }

    std::uint8_t read(int offset, std::int64_t now);
    void write(int offset, std::uint8_t value, std::int64_t now);

    // The receive side, as the line sees it (UartSeam.h).
    bool rxRoom() const { return count_ < capacity_; }
    void receive(std::uint8_t value, std::uint8_t errors, std::int64_t time, LineSide side = LineSide::Unknown);
    // Which side of a tapped line sent the byte the next RBR read gives (a
    // fact of the line, kept with each byte as its error bits are; no
    // register shows it).
    LineSide rxSide() const { return count_ ? fifo_[head_].side : LineSide::Unknown; }
    int rxToTrigger() const { return count_ < trigger_ ? trigger_ - count_ : 1; }
    int fifoCount() const { return count_; }
    void advance(std::int64_t now);
    std::int64_t timeoutAt() const;
    std::int64_t characterTime() const { return characterTime_; }

    bool interruptOutput() const { return (mcr_ & MCR_OUT2) && identification() != ID_NONE; }
    bool outputGated() const { return !(mcr_ & MCR_OUT2); }
    LineSettings lineSettings() const;

private:
    std::uint8_t identification() const;
    void fifoChanged();  // recomputes the FIFO's mode, capacity and trigger level
    int divisor() const { return (dlm_ << 8 | dll_) ? (dlm_ << 8 | dll_) : 65536; }
    std::uint8_t fifoBits() const;
    // Empties the receive FIFO; the line hears of it and of what it held.
    void clearReceiver(std::int64_t now);
    std::uint8_t popReceived(std::int64_t now);
    void lineChanged();
    void timingChanged();
    void update();

    UartModel model_;
    UartLine* line_ = nullptr;
    std::function<void(bool)> sink_;
    bool lastOutput_ = false;

    std::uint8_t ier_ = 0, lcr_ = 0, mcr_ = 0, scr_ = 0, dll_ = 0x0C, dlm_ = 0;
    bool fifoEnabled_ = false;
    bool fifo64_ = false;
    std::uint8_t triggerBits_ = 0;
    bool fifoMode_ = false;
    int capacity_ = 1, trigger_ = 1;
    int errorBytes_ = 0;  // bytes in the FIFO that carry an error
    bool threPending_ = false;
    std::uint8_t lsrErrors_ = 0;  // latched error bits of the byte at the FIFO's top
    bool timeoutPending_ = false;

    std::array<FifoByte, 64> fifo_{};
    int head_ = 0, count_ = 0;
    std::int64_t lastReceive_ = 0;  // when the newest byte entered the FIFO
    std::int64_t lastRead_ = 0;     // when RBR was last read
    std::int64_t characterTime_ = 0;
    LineSettings sentSettings_{};
    bool settingsSent_ = false;
    bool lcrWritten_ = false;  // the line is set up only once LCR was programmed
};

static_assert(UartReceiver<Uart16550>);

}  // namespace platform
