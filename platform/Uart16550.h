// Model of a PC serial port UART of the 8250 / 16450 / 16550 / 16750 family.
//
// Principles of operation: registers and bits are those of the 16550 data
// sheet. The receive side is fed by a LineSource: a byte enters the receive
// FIFO no sooner than one character time (start, data, parity and stop bits
// at the programmed rate) after the one before it, and only while the FIFO has
// room, so the host's bytes arrive at line speed and none is lost by the
// model. Every change that can affect the interrupt ends in update(), which
// recomputes the identification and the interrupt output; the output reaches
// the PIC only while MCR OUT2 is set, as on a PC. The transmit side is always
// empty: a byte written to THR goes straight to the source.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "platform/LineSource.h"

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
    static constexpr int RBR = 0, THR = 0, DLL = 0, IER = 1, DLM = 1, IIR = 2, FCR = 2,
                         LCR = 3, MCR = 4, LSR = 5, MSR = 6, SCR = 7;
    // Bits.
    static constexpr std::uint8_t LCR_DLAB = 0x80;
    static constexpr std::uint8_t MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT2 = 0x08;
    static constexpr std::uint8_t LSR_DR = 0x01, LSR_THRE = 0x20, LSR_TEMT = 0x40,
                                  LSR_FIFO_ERROR = 0x80;
    static constexpr std::uint8_t IER_RDA = 0x01, IER_THRE = 0x02, IER_RLS = 0x04,
                                  IER_MS = 0x08;
    static constexpr std::uint8_t FCR_ENABLE = 0x01, FCR_CLEAR_RX = 0x02, FCR_CLEAR_TX = 0x04,
                                  FCR_64BYTE = 0x20;
    // Interrupt identifications (IIR bits 3-0).
    static constexpr std::uint8_t ID_MODEM = 0x00, ID_NONE = 0x01, ID_THRE = 0x02,
                                  ID_RDA = 0x04, ID_LINE = 0x06, ID_TIMEOUT = 0x0C;

    explicit Uart16550(UartModel model = UartModel::U16550A);

    void attach(LineSource* source) {
        source_ = source;
        paced_ = !source || source->paced();
        slack_ = source ? source->paceSlack() : 0;
    }
    LineSource* source() const { return source_; }
    // Called with the interrupt output whenever it may have changed.
    void onInterrupt(std::function<void(bool)> sink) { sink_ = std::move(sink); }

    std::uint8_t read(int offset, std::int64_t now);
    void write(int offset, std::uint8_t value, std::int64_t now);

    // An unpaced source may hand over one byte for each turn of the main
    // loop (each keyboard check): as fast as the program shows them, and
    // never faster than its receive queue can hold.
    // Gives whether that may change what comes next.
    bool grantTurn() {
        if (paced_ || turnCredit_) return false;
        turnCredit_ = 1;
        return true;
    }
    // Let line time pass: take due bytes from the source, run the character
    // time-out.
    void advance(std::int64_t now);
    // The next moment at which advance() would change anything, or kNever.
    std::int64_t nextEvent();
    // The next moment at which advance() would raise the interrupt (FIFO
    // reaching its trigger level, or the character time-out), or kNever.
    std::int64_t nextDue();

    bool interruptOutput() const { return (mcr_ & MCR_OUT2) && identification() != ID_NONE; }
    bool outputGated() const { return !(mcr_ & MCR_OUT2); }
    // Start, data, parity and stop bits at the programmed rate, in ns.
    std::int64_t characterTime() const { return characterTime_; }
    LineSettings lineSettings() const;
    int fifoCount() const { return count_; }

private:
    struct Slot {
        std::uint8_t value;
        std::uint8_t errors;
    };

    std::uint8_t identification() const;
    void fifoChanged();  // recomputes the FIFO's mode, capacity and trigger level
    // Whether a byte that has come in may be taken before the line's pace.
    bool aheadAllowed(const RxByte& byte) const;
    // When the next byte from the source completes, and when the character
    // time-out runs out (kNever when it cannot).
    std::int64_t arrivalOf(const RxByte& byte) const;
    std::int64_t timeoutAt() const;
    std::uint8_t fifoBits() const;
    void clearReceiver();
    void push(const RxByte& byte, std::int64_t time);
    std::uint8_t popReceived(std::int64_t now);
    void lineChanged();
    void timingChanged();
    void update();

    UartModel model_;
    LineSource* source_ = nullptr;
    bool paced_ = true;
    int slack_ = 0;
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

    std::array<Slot, 64> fifo_{};
    int head_ = 0, count_ = 0;
    std::int64_t nextArrival_ = 0;  // earliest completion of the next byte
    std::int64_t lastReceive_ = 0;  // when the newest byte entered the FIFO
    std::int64_t lastRead_ = 0;     // when RBR was last read
    int turnCredit_ = 0;
    std::int64_t characterTime_ = 0;
    LineSettings sentSettings_{};
    bool settingsSent_ = false;
    bool lcrWritten_ = false;  // the line is set up only once LCR was programmed
};

}  // namespace platform
