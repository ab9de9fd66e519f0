// The UART and PIC models: the behaviours the driver relies on.
#include <gtest/gtest.h>

#include "platform/line/LinePacer.h"
#include "platform/pc/Pic8259.h"
#include "platform/pc/Uart16550.h"
#include "tests/Pc.h"

namespace {

using U = platform::Uart16550;

struct UartBench {
    test::ScriptSource source;
    U uart;
    platform::LinePacer<U> pacer{source, uart, "COM1"};
    bool irq = false;
    std::int64_t now = 0;
    explicit UartBench(platform::UartModel model = platform::UartModel::U16550A) : uart(model) {
        uart.onInterrupt([this](bool level) { irq = level; });
    }
    void program(std::uint8_t fcr, bool dlabForFcr) {
        uart.write(U::LCR, 0x80, now);
        uart.write(U::DLL, 48, now);
        uart.write(U::DLM, 0, now);
        if (dlabForFcr) uart.write(U::FCR, fcr, now);
        uart.write(U::MCR, 0x02, now);
        uart.write(U::LCR, 0x0B, now);
        if (!dlabForFcr) uart.write(U::FCR, fcr, now);
        uart.write(U::IER, 0x01, now);
    }
    void pass(double ms) {
        now += static_cast<std::int64_t>(ms * 1'000'000);
        pacer.advance(now, platform::Machine::kQueueHolds);
    }
};

// The 16750's 64-byte FIFO is enabled only by an FCR write with DLAB set.
TEST(Uart, Only16750WithDlabGets64ByteFifo) {
    struct Case {
        platform::UartModel model;
        bool dlab;
        std::uint8_t iir;
    };
    const Case cases[] = {{platform::UartModel::U16750, true, 0xE1},
                          {platform::UartModel::U16750, false, 0xC1},
                          {platform::UartModel::U16550A, true, 0xC1},
                          {platform::UartModel::U16550, true, 0x81},
                          {platform::UartModel::U16450, true, 0x01}};
    for (const Case& c : cases) {
        UartBench b(c.model);
        b.program(0xA7, c.dlab);
        EXPECT_EQ(b.uart.read(U::IIR, 0), c.iir) << int(c.model);
    }
}

TEST(Uart, TriggerLevelThenTimeoutAndOut2Gates) {
    UartBench b;
    b.program(0xA7, true);
    b.source.add({1, 2, 3, 4, 5, 6, 7, 8, 9});
    b.pass(4.6 * 6 + 1);  // the first byte is complete at once, six more follow
    EXPECT_EQ(b.uart.fifoCount(), 7);
    EXPECT_EQ(b.uart.read(U::IIR, b.now) & 0x0F, U::ID_NONE);
    b.pass(4.6);
    EXPECT_EQ(b.uart.read(U::IIR, b.now) & 0x0F, U::ID_RDA);
    EXPECT_FALSE(b.irq);  // OUT2 off: the output never reaches the PIC
    b.uart.write(U::MCR, 0x0A, b.now);
    EXPECT_TRUE(b.irq);
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(b.uart.read(U::RBR, b.now), i);
    EXPECT_FALSE(b.irq);
    b.pass(4.6);  // the ninth byte: waits for the time-out
    EXPECT_EQ(b.uart.read(U::IIR, b.now) & 0x0F, U::ID_NONE);
    b.pass(4.6 * 4);
    EXPECT_EQ(b.uart.read(U::IIR, b.now) & 0x0F, U::ID_TIMEOUT);
    EXPECT_EQ(b.uart.read(U::RBR, b.now), 9);
    EXPECT_EQ(b.uart.read(U::IIR, b.now) & 0x0F, U::ID_NONE);
}

// Nothing is lost by the model: a full FIFO leaves the bytes with the source.
TEST(Uart, FullFifoKeepsTheRestAtTheSource) {
    UartBench b;
    b.program(0xA7, true);
    for (int i = 0; i < 30; ++i) b.source.add({static_cast<std::uint8_t>(i)});
    b.pass(1000);
    EXPECT_EQ(b.uart.fifoCount(), 16);
    EXPECT_EQ(b.source.bytes.size(), 14u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b.uart.read(U::RBR, b.now), i);
    b.pass(1000);
    EXPECT_EQ(b.uart.read(U::RBR, b.now), 16);
}

TEST(Uart, ErrorBitsOfTheTopByteShowInLsrUntilRead) {
    UartBench b;
    b.program(0xA7, true);
    b.source.bytes.push_back({0x41, platform::kParityError, 0});
    b.source.bytes.push_back({0x42, 0, 0});
    b.pass(20);
    EXPECT_EQ(b.uart.read(U::LSR, b.now) & 0x9F, 0x85);  // data ready, parity error, error in FIFO
    EXPECT_EQ(b.uart.read(U::LSR, b.now) & 0x1F, 0x01);
    EXPECT_EQ(b.uart.read(U::RBR, b.now), 0x41);
}

TEST(Uart, LineSettingsReachTheSourceOnlyWhenProgrammingIsThrough) {
    UartBench b;
    b.program(0xA7, true);
    ASSERT_EQ(b.source.settings.size(), 1u);
    const platform::LineSettings s = b.source.settings[0];
    EXPECT_EQ(s.baud, 2400u);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.parity, platform::Parity::Odd);
    EXPECT_EQ(s.stopBits, 1);
    b.uart.write(U::MCR, 0x0A, b.now);  // OUT2 alone changes nothing on the line
    EXPECT_EQ(b.source.settings.size(), 1u);
    b.uart.write(U::MCR, 0x0B, b.now);
    ASSERT_EQ(b.source.settings.size(), 2u);
    EXPECT_TRUE(b.source.settings[1].dtr);
}

TEST(Pic, PriorityMaskEdgeAndEoi) {
    platform::Pic8259 pic;
    pic.write(0x21, 0x00);
    pic.setLine(4, true);
    pic.setLine(3, true);
    ASSERT_EQ(pic.pending(), 3);
    pic.acknowledge(3);
    EXPECT_FALSE(pic.pending().has_value());  // 4 waits behind 3 in service
    pic.write(0x20, 0x20);
    EXPECT_EQ(pic.pending(), 4);
    pic.acknowledge(4);
    pic.write(0x20, 0x20);
    EXPECT_FALSE(pic.pending().has_value());  // the line stays high: no new edge
    pic.setLine(4, false);
    pic.setLine(4, true);
    pic.write(0x21, 0x10);
    EXPECT_FALSE(pic.pending().has_value());  // masked
    pic.write(0x21, 0x00);
    EXPECT_EQ(pic.pending(), 4);
}

}  // namespace
