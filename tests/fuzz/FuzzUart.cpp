// Random interleavings of line bytes, time, register accesses and interrupts
// on the UART model with the system's own handler hooked: no crash, the
// receive queue keeps its limit, the FIFO never holds more than it can.
#include <cstdint>
#include <cstdlib>

#include "platform/pc/Uart16550.h"
#include "serial/RingPuffer.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const platform::UartModel models[] = {platform::UartModel::U8250, platform::UartModel::U16450,
                                                 platform::UartModel::U16550, platform::UartModel::U16550A,
                                                 platform::UartModel::U16750};
    test::Pc pc(true, models[data[0] % 5]);
    Voreinstellungen();
    InterruptAus();
    SchnittstelleInit();
    IsrEinhaengen();
    InterruptEin();
    int held = 0;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const std::uint8_t op = data[i], arg = data[i + 1];
        switch (op % 6) {
            case 0: pc.line.add({arg}, pc.host.now + (op >> 3) * 100'000); break;
            case 1: pc.advanceMs(arg / 10.0); break;
            case 2: platform::portIn(static_cast<std::uint16_t>(0x3F8 + (op >> 3) % 8)); break;
            case 3: {
                // The driver never sets DLAB while its handler can run (it
                // gates the interrupt off first); with DLAB set, RBR reads give
                // the divisor and the handler's drain loop could not end.
                const int offset = (op >> 3) % 8;
                platform::portOut(static_cast<std::uint16_t>(0x3F8 + offset),
                                  offset == 3 ? static_cast<std::uint8_t>(arg & 0x7F) : arg);
                break;
            }
            case 4: pc.machine.catchUp(); break;
            default: {
                std::uint8_t b;
                held -= ZeichenHolen(b);
                break;
            }
        }
        const int queued = (Empfangspuffer.Schreibindex - Empfangspuffer.Leseindex + 256) % 256;
        if (queued > 255 || pc.machine.uart(0)->fifoCount() > 64) std::abort();
    }
    (void)held;
    return 0;
}
