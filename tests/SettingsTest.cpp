// Defaults and the detection of COM ports and the display adapter.
#include <gtest/gtest.h>

#include "monitor/HexAnsicht.h"
#include "monitor/RcxDekoder.h"
#include "serial/RingPuffer.h"
#include "serial/SchnittstelleInit.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"

namespace {

// A line that never has a byte waiting: it lets a port count as attached for the detection without
// any traffic reaching the UART.
struct NullSource : platform::LineSource {
    const platform::RxByte* peek() override { return nullptr; }
    void pop() override {}
};

// attached[i] stands for COM i+1; the other fields are the result expected from that mix, with 0,
// 0 and -1 when no port is there.
struct DetectionCase {
    bool attached[4];
    std::uint8_t com;
    std::uint16_t address;
    std::int16_t irq;
};

// Catches a detection that lets a later port win, or that takes the line from
// another entry than the winning one.
TEST(Settings, FirstListedPortWinsAndDecidesTheLine) {
    const DetectionCase cases[] = {
        {{true, true, false, false}, 1, 0x3F8, 4},
        {{false, true, false, true}, 2, 0x2F8, 3},
        {{false, false, false, false}, 0, 0, -1},
        {{false, false, true, false}, 3, 0x3E8, 4},
    };
    for (const DetectionCase& c : cases) {
        test::Pc pc(false);
        NullSource sources[4];
        for (int i = 0; i < 4; ++i)
            if (c.attached[i]) pc.machine.attachPort(i, &sources[i]);
        // Has to come after the ports are attached, because the detection runs in here.
        Voreinstellungen();
        SCOPED_TRACE(testing::Message() << "expected COM" << int(c.com));
        EXPECT_EQ(Einstellungen.ComNummer, c.com);
        EXPECT_EQ(Einstellungen.PortAdresse, c.address);
        EXPECT_EQ(Einstellungen.IrqNummer, c.irq);
        // ComTabelle counts from 1 and kComPorts from 0. Ports that lose are still listed: with
        // COM2 and COM4 attached, entries 2 and 4 hold their bases, 1 and 3 hold 0.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ComTabelle[i + 1], c.attached[i] ? platform::kComPorts[i].base : 0);
    }
}

TEST(Settings, IrqZuAdresseKnowsOnlyTheFourStandardPorts) {
    EXPECT_EQ(IrqZuAdresse(0x3F8), 4);
    EXPECT_EQ(IrqZuAdresse(0x2F8), 3);
    EXPECT_EQ(IrqZuAdresse(0x3E8), 4);
    EXPECT_EQ(IrqZuAdresse(0x2E8), 3);
    // 0 is the address left when no port is found, so it must give the "no line" value -1.
    EXPECT_EQ(IrqZuAdresse(0), -1);
    EXPECT_EQ(IrqZuAdresse(0x3F9), -1);
}

TEST(Settings, VideoPortWordChoosesTheAdapter) {
    for (bool mono : {true, false}) {
        test::Pc pc(true, platform::UartModel::U16550A, mono);
        Voreinstellungen();
        // The BIOS data word at 0x63 holds the CRT controller's base port, 0x3B4 on monochrome and
        // 0x3D4 on colour adapters.
        EXPECT_EQ(platform::biosWord(0x63), mono ? 0x3B4 : 0x3D4);
        EXPECT_EQ(Monochrom, mono);
        EXPECT_EQ(Farbe, !mono);
    }
}

// Catches a default that drifted, or working state left over from before.
TEST(Settings, DefaultsAndInitialWorkingState) {
    test::Pc pc;
    // These values differ from the expected ones, so a field that Voreinstellungen skips shows up
    // below.
    Einstellungen.Dekodieren = 0;
    HexSpalte = 42;
    RahmenIndex = 5;
    SendeBlock = 16;
    PufferSchreiben(Empfangspuffer, 1);
    Voreinstellungen();
    EXPECT_EQ(Einstellungen.BaudIndex, 19);
    EXPECT_EQ(Einstellungen.Baudrate, 2400);
    EXPECT_EQ(BaudTabelle[1], 115200);
    EXPECT_EQ(BaudTabelle[33], 75);
    EXPECT_EQ(Einstellungen.Datenbits, 8);
    EXPECT_EQ(Einstellungen.Paritaet, 2);
    EXPECT_EQ(Einstellungen.Stopbits, 1);
    EXPECT_EQ(Einstellungen.RueckschrittDel, 0);
    EXPECT_EQ(Einstellungen.Dekodieren, 1);
    EXPECT_EQ(Einstellungen.NurMit55, 0);
    EXPECT_TRUE(PufferLeer(Empfangspuffer));
    EXPECT_TRUE(PufferLeer(Sendepuffer));
    // One byte per burst until SchnittstelleInit has detected the FIFO.
    EXPECT_EQ(SendeBlock, 1);
    EXPECT_EQ(HexSpalte, 0);
    EXPECT_FALSE(ZeileOffen);
    EXPECT_EQ(LetzteZeit, 0);
    EXPECT_EQ(RahmenIndex, 0);
}

TEST(Settings, EveryRateDividesTheUartClock) {
    for (int i = 1; i <= BaudAnzahl; ++i) {
        // The divisor must be a whole number: 115200 / 2400 = 48, 115200 / 75 = 1536.
        EXPECT_EQ(115200 % BaudTabelle[i], 0) << BaudTabelle[i];
        if (i > 1) {
            // Strictly falling, so a higher index is a slower rate and none appears twice.
            EXPECT_LT(BaudTabelle[i], BaudTabelle[i - 1]);
        }
    }
}

}  // namespace
