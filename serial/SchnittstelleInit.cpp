#include "serial/SchnittstelleInit.h"

#include "platform/Platform.h"
#include "serial/UartRegister.h"
#include "shell/Einstellungen.h"

std::uint8_t SendeBlock;
bool JedesZeichenMelden;

namespace {
constexpr std::uint8_t MCR_OUT2 = 0x08;

std::uint8_t IrqBit() { return static_cast<std::uint8_t>(1u << Einstellungen.IrqNummer); }

// The line control byte for the line's data bits, stop bits and parity.
std::uint8_t LeitungsSteuerwort(const Leitungsform& Form) {
    static constexpr std::uint8_t ParitaetsBits[5] = {0x00, 0x18, 0x08, 0x28, 0x38};
    std::uint8_t Wort = static_cast<std::uint8_t>(Form.Datenbits - 5);
    if (Form.Stopbits == 2) Wort |= 0x04;
    if (Form.Paritaet >= 1 && Form.Paritaet <= 4) Wort |= ParitaetsBits[Form.Paritaet];
    return Wort;
}

// The divisor latch for the line's rate, with DLAB left set: the line
// control byte that follows clears it.
void TeilerSetzen(std::int32_t Baudrate) {
    // 115200 / Baudrate to the nearest whole number, halves upward: in whole
    // numbers, so that the program needs no floating-point library for it.
    const std::int64_t Rate = Baudrate;
    const auto Teiler = static_cast<std::uint16_t>(((2 * 115200 + Rate) / (2 * Rate)) & 0xFFFF);
    platform::portOut(UartPort(LCR), 0x80);
    platform::portOut(UartPort(DLL), static_cast<std::uint8_t>(Teiler & 0xFF));
    platform::portOut(UartPort(DLM), static_cast<std::uint8_t>(Teiler >> 8));
}
}  // namespace

Leitungsform SetupLeitung() {
    return {Einstellungen.Baudrate, Einstellungen.Datenbits, Einstellungen.Paritaet, Einstellungen.Stopbits};
}

void SchnittstelleInit() {
    if (Einstellungen.PortAdresse == 0) return;
    TeilerSetzen(Einstellungen.Baudrate);
    const std::uint8_t Steuerwort = LeitungsSteuerwort(SetupLeitung());
    // FIFO on and cleared, trigger level 8 (32 in 64-byte mode), or 1.
    // Written while DLAB is still set: a 16750 takes its 64-byte enable only
    // then.
    platform::portOut(UartPort(FCR), JedesZeichenMelden ? 0x27 : 0xA7);
    platform::portOut(UartPort(MCR), 0x02);  // RTS on; DTR, OUT1, OUT2 off
    platform::portOut(UartPort(LCR), Steuerwort);
    const std::uint8_t Kennung = platform::portIn(UartPort(IIR));
    if ((Kennung & 0xC0) == 0xC0) SendeBlock = (Kennung & 0xE0) == 0xE0 ? 64 : 16;
    else SendeBlock = 1;
    platform::portIn(UartPort(RBR));
    platform::portOut(UartPort(IER), 0x01);
}

void LeitungSetzen(const Leitungsform& Form) {
    if (Einstellungen.PortAdresse == 0) return;
    // Gated off while DLAB is set: the handler never reads the divisor latch
    // for the receive buffer.
    InterruptAus();
    TeilerSetzen(Form.Baudrate);
    platform::portOut(UartPort(LCR), LeitungsSteuerwort(Form));
    InterruptEin();
}

void InterruptAus() {
    if (Einstellungen.PortAdresse == 0) return;
    platform::portOut(UartPort(MCR), static_cast<std::uint8_t>(platform::portIn(UartPort(MCR)) & ~MCR_OUT2));
    if (Einstellungen.IrqNummer >= 0)
        platform::portOut(PicMaske, static_cast<std::uint8_t>(platform::portIn(PicMaske) | IrqBit()));
}

void InterruptEin() {
    if (Einstellungen.PortAdresse == 0) return;
    if (Einstellungen.IrqNummer >= 0)
        platform::portOut(PicMaske, static_cast<std::uint8_t>(platform::portIn(PicMaske) & ~IrqBit()));
    platform::portOut(UartPort(MCR), static_cast<std::uint8_t>(platform::portIn(UartPort(MCR)) | MCR_OUT2));
}
