#include "platform/pc/Uart16550.h"

#include <algorithm>

namespace platform {

namespace {
// The modem status lines as a plain receiver cable shows them: CTS, DSR and
// DCD on, no changes pending.
constexpr std::uint8_t kModemStatus = 0xB0;
}  // namespace

Uart16550::Uart16550(UartModel model) : model_(model) {
    timingChanged();
    fifoChanged();
}

void Uart16550::fifoChanged() {
    static constexpr int levels16[4] = {1, 4, 8, 14};
    static constexpr int levels64[4] = {1, 16, 32, 56};
    fifoMode_ = fifoEnabled_ && (model_ == UartModel::U16550A || model_ == UartModel::U16750);
    capacity_ = !fifoMode_ ? 1 : fifo64_ ? 64 : 16;
    const int* levels = fifo64_ ? levels64 : levels16;
    trigger_ = !fifoMode_ ? 1 : levels[triggerBits_ >> 6];
}

std::uint8_t Uart16550::fifoBits() const {
    switch (model_) {
        case UartModel::U16550: return fifoEnabled_ ? 0x80 : 0x00;
        case UartModel::U16550A: return fifoEnabled_ ? 0xC0 : 0x00;
        case UartModel::U16750: return fifoEnabled_ ? static_cast<std::uint8_t>(0xC0 | (fifo64_ ? 0x20 : 0)) : 0x00;
        default: return 0x00;
    }
}

std::uint8_t Uart16550::identification() const {
    if ((ier_ & IER_RLS) && lsrErrors_) return ID_LINE;
    if ((ier_ & IER_RDA) && count_ >= trigger_) return ID_RDA;
    if ((ier_ & IER_RDA) && timeoutPending_) return ID_TIMEOUT;
    if ((ier_ & IER_THRE) && threPending_) return ID_THRE;
    // The modem status never changes in this model, so no delta is pending.
    return ID_NONE;
}

void Uart16550::timingChanged() {
    // Exactly the divisor's time, not the rounded rate's.
    characterTime_ = static_cast<std::int64_t>(lineSettings().frameBits()) * divisor() * kNsPerSecond / 115200;
}

LineSettings Uart16550::lineSettings() const {
    LineSettings s;
    s.baud = static_cast<std::uint32_t>((115200 + divisor() / 2) / divisor());
    s.dataBits = 5 + (lcr_ & 0x03);
    s.stopBits = (lcr_ & 0x04) ? 2 : 1;
    if (!(lcr_ & 0x08)) s.parity = Parity::None;
    else if (lcr_ & 0x20) s.parity = (lcr_ & 0x10) ? Parity::Space : Parity::Mark;
    else s.parity = (lcr_ & 0x10) ? Parity::Even : Parity::Odd;
    s.dtr = mcr_ & MCR_DTR;
    s.rts = mcr_ & MCR_RTS;
    return s;
}

void Uart16550::lineChanged() {
    timingChanged();
    // While DLAB is set the system is in the middle of programming the
    // divisor; the device gets the settings once the sequence is through, so
    // a real port is not switched through half-made formats.
    if ((lcr_ & LCR_DLAB) || !lcrWritten_ || !line_) return;
    const LineSettings now = lineSettings();
    if (settingsSent_ && now == sentSettings_) return;
    sentSettings_ = now;
    settingsSent_ = true;
    line_->lineSettings(now);
}

void Uart16550::clearReceiver(std::int64_t now) {
    std::array<FifoByte, 64> discarded;
    for (int i = 0; i < count_; ++i) discarded[i] = fifo_[(head_ + i) % 64];
    const int count = count_;
    head_ = count_ = 0;
    errorBytes_ = 0;
    lsrErrors_ = 0;
    timeoutPending_ = false;
    if (line_) line_->receiverCleared(now, std::span(discarded.data(), count));
}

void Uart16550::receive(std::uint8_t value, std::uint8_t errors, std::int64_t time, LineSide side) {
    if (count_ >= capacity_) return;  // the pacer asks for room first
    fifo_[(head_ + count_) % 64] = {value, errors, side};
    if (count_ == 0) lsrErrors_ = errors;
    if (errors) ++errorBytes_;
    ++count_;
    lastReceive_ = time;
    update();
}

std::uint8_t Uart16550::popReceived(std::int64_t now) {
    lastRead_ = now;
    timeoutPending_ = false;
    if (count_ == 0) return fifo_[(head_ + 63) % 64].value;  // RBR keeps its last byte
    const std::uint8_t value = fifo_[head_].value;
    if (fifo_[head_].errors) --errorBytes_;
    head_ = (head_ + 1) % 64;
    --count_;
    lsrErrors_ = count_ ? fifo_[head_].errors : 0;
    return value;
}

void Uart16550::advance(std::int64_t now) {
    if (now >= timeoutAt()) timeoutPending_ = true;
    update();
}

std::int64_t Uart16550::timeoutAt() const {
    // No byte in or out of the FIFO for four character times.
    if (!fifoMode_ || count_ == 0 || timeoutPending_) return kNever;
    return std::max(lastReceive_, lastRead_) + kTimeoutCharacters * characterTime_;
}

std::uint8_t Uart16550::read(int offset, std::int64_t now) {
    std::uint8_t value = 0xFF;
    const bool dlab = lcr_ & LCR_DLAB;
    switch (offset) {
        case RBR: value = dlab ? dll_ : popReceived(now); break;
        case IER: value = dlab ? dlm_ : ier_; break;
        case IIR: {
            const std::uint8_t id = identification();
            value = static_cast<std::uint8_t>(fifoBits() | id);
            if (id == ID_THRE) threPending_ = false;  // reading IIR clears THRE
            break;
        }
        case LCR: value = lcr_; break;
        case MCR: value = mcr_; break;
        case LSR: {
            value = static_cast<std::uint8_t>(LSR_THRE | LSR_TEMT | lsrErrors_ | (count_ ? LSR_DR : 0));
            if (fifoMode_ && errorBytes_) value |= LSR_FIFO_ERROR;
            lsrErrors_ = 0;  // reading LSR clears the error bits
            break;
        }
        case MSR: value = kModemStatus; break;
        case SCR: value = model_ == UartModel::U8250 ? 0xFF : scr_; break;
    }
    update();
    return value;
}

void Uart16550::write(int offset, std::uint8_t value, std::int64_t now) {
    const bool dlab = lcr_ & LCR_DLAB;
    switch (offset) {
        case THR:
            if (dlab) {
                dll_ = value;
                lineChanged();
            } else {
                if (line_) line_->transmit(value);
                threPending_ = true;  // the byte leaves at once; THR is empty again
            }
            break;
        case IER:
            if (dlab) {
                dlm_ = value;
                lineChanged();
            } else {
                if ((value & IER_THRE) && !(ier_ & IER_THRE)) threPending_ = true;
                ier_ = value & 0x0F;
            }
            break;
        case FCR: {
            if (model_ == UartModel::U8250 || model_ == UartModel::U16450) break;
            const bool enable = value & FCR_ENABLE;
            // Turning the FIFO on or off empties it as well.
            const bool clear = (value & FCR_CLEAR_RX) || enable != fifoEnabled_;
            fifoEnabled_ = enable;
            // The 16750 takes its 64-byte enable only while DLAB is set.
            if (model_ == UartModel::U16750 && dlab) fifo64_ = enable && (value & FCR_64BYTE);
            if (!enable) fifo64_ = false;
            triggerBits_ = value & 0xC0;
            fifoChanged();
            if (clear) clearReceiver(now);
            lastRead_ = now;
            break;
        }
        case LCR:
            lcr_ = value;
            lcrWritten_ = true;
            lineChanged();
            break;
        case MCR:
            mcr_ = value & 0x1F;
            lineChanged();
            break;
        case SCR: scr_ = value; break;
        default: break;  // LSR and MSR are read-only here
    }
    update();
}

void Uart16550::update() {
    const bool output = interruptOutput();
    if (output != lastOutput_) {
        lastOutput_ = output;
        if (sink_) sink_(output);
    }
}

}  // namespace platform
