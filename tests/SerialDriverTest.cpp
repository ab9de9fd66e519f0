// The serial line driver: UART set-up, interrupt gating, the handler and the
// hooking, on the emulated 16550 and 8259.
#include <gtest/gtest.h>

#include "platform/pc/Uart16550.h"
#include "serial/RingPuffer.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"

namespace {

using platform::PortAccess;
constexpr std::uint16_t kBase = 0x3F8;

std::vector<PortAccess> onlyUart(const std::vector<PortAccess>& log) {
    std::vector<PortAccess> out;
    for (const PortAccess& a : log)
        if (a.port >= kBase && a.port < kBase + 8) out.push_back(a);
    return out;
}

// Catches a wrong order of the set-up writes (FCR after DLAB is cleared would
// lose a 16750's 64-byte mode; IER before the RBR read, a stale interrupt).
TEST(SerialSetup, DefaultLineIsProgrammedInExactlyThisOrder) {
    test::Pc pc;
    Voreinstellungen();
    std::vector<PortAccess> log;
    pc.machine.recordPorts(&log);
    SchnittstelleInit();
    const std::vector<PortAccess> expected = {
        {true, kBase + 3, 0x80},  {true, kBase + 0, 48},    {true, kBase + 1, 0},
        {true, kBase + 2, 0xA7},  {true, kBase + 4, 0x02},  {true, kBase + 3, 0x0B},
        {false, kBase + 2, 0xC1}, {false, kBase + 0, 0xFF}, {true, kBase + 1, 0x01},
    };
    auto got = onlyUart(log);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].write, expected[i].write) << i;
        EXPECT_EQ(got[i].port, expected[i].port) << i;
        if (got[i].write || i == 6) {
            EXPECT_EQ(int(got[i].value), int(expected[i].value)) << i;
        }
    }
    EXPECT_EQ(SendeBlock, 16);
}

TEST(SerialSetup, LineControlByteAndDivisor) {
    struct Case {
        std::int32_t baud;
        std::int8_t data;
        std::uint8_t parity;
        std::int8_t stop;
        std::uint8_t lcr, dll, dlm;
    };
    const Case cases[] = {
        {2400, 8, 2, 1, 0x0B, 48, 0},  {9600, 5, 1, 2, 0x1C, 12, 0}, {19200, 7, 3, 1, 0x2A, 6, 0},
        {300, 8, 4, 2, 0x3F, 0x80, 1}, {75, 8, 0, 1, 0x03, 0x00, 6}, {115200, 6, 2, 1, 0x09, 1, 0},
        {57600, 8, 7, 1, 0x03, 2, 0},  // a parity value outside 1..4 adds no bits
    };
    for (const Case& c : cases) {
        test::Pc pc;
        Voreinstellungen();
        Einstellungen.Baudrate = c.baud;
        Einstellungen.Datenbits = c.data;
        Einstellungen.Paritaet = c.parity;
        Einstellungen.Stopbits = c.stop;
        std::vector<PortAccess> log;
        pc.machine.recordPorts(&log);
        SchnittstelleInit();
        auto got = onlyUart(log);
        SCOPED_TRACE(testing::Message() << c.baud << " " << int(c.data) << int(c.parity) << int(c.stop));
        EXPECT_EQ(got[1].value, c.dll);
        EXPECT_EQ(got[2].value, c.dlm);
        EXPECT_EQ(got[5].value, c.lcr);
        EXPECT_EQ(pc.machine.uart(0)->lineSettings().baud, static_cast<std::uint32_t>(c.baud));
    }
}

// Catches a protocol view whose UART takes bytes eight at a time (its reply
// times would be off by the FIFO's time-out), and a rate or format change
// that clears the FIFO or reprograms more than divisor and line control.
TEST(SerialSetup, TheProtocolViewTakesEveryByteAndChangesOnlyTheLine) {
    test::Pc pc;
    Voreinstellungen();
    JedesZeichenMelden = true;
    std::vector<PortAccess> log;
    pc.machine.recordPorts(&log);
    SchnittstelleInit();
    EXPECT_EQ(int(onlyUart(log)[3].value), 0x27);  // FIFO on and cleared, trigger level 1
    log.clear();
    LeitungSetzen({4800, 8, 0, 1});
    std::vector<PortAccess> writes;
    for (const PortAccess& a : onlyUart(log))
        if (a.write && a.port != kBase + 4) writes.push_back(a);  // MCR: the interrupt's gate
    const std::vector<PortAccess> expected = {
        {true, kBase + 3, 0x80}, {true, kBase + 0, 24}, {true, kBase + 1, 0}, {true, kBase + 3, 0x03}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(pc.machine.uart(0)->lineSettings().text(), "4800 8N1");
}

TEST(SerialSetup, TransmitBurstFollowsTheDetectedFifo) {
    struct Case {
        platform::UartModel model;
        std::uint8_t block;
    };
    const Case cases[] = {{platform::UartModel::U8250, 1},
                          {platform::UartModel::U16450, 1},
                          {platform::UartModel::U16550, 1},
                          {platform::UartModel::U16550A, 16},
                          {platform::UartModel::U16750, 64}};
    for (const Case& c : cases) {
        test::Pc pc(true, c.model);
        Voreinstellungen();
        SchnittstelleInit();
        EXPECT_EQ(SendeBlock, c.block) << int(c.model);
    }
}

TEST(SerialGating, SingleBitsChangeAndRepeatingChangesNothing) {
    test::Pc pc;
    Voreinstellungen();
    SchnittstelleInit();
    platform::portOut(kBase + 4, 0x13);  // DTR, RTS and loop set: they must survive
    const std::uint8_t imr = pc.machine.pic().imr();
    InterruptEin();
    InterruptEin();
    EXPECT_EQ(platform::portIn(kBase + 4), 0x1B);
    EXPECT_EQ(pc.machine.pic().imr(), imr & 0xEF);
    InterruptAus();
    InterruptAus();
    EXPECT_EQ(platform::portIn(kBase + 4), 0x13);
    EXPECT_EQ(pc.machine.pic().imr(), imr | 0x10);
}

TEST(SerialGating, NoLineLeavesThePicAlone) {
    test::Pc pc;
    Voreinstellungen();
    Einstellungen.IrqNummer = -1;
    std::vector<PortAccess> log;
    pc.machine.recordPorts(&log);
    InterruptEin();
    InterruptAus();
    for (const PortAccess& a : log) EXPECT_NE(a.port, 0x21);
    EXPECT_EQ(onlyUart(log).size(), 4u);  // MCR read and written twice
}

TEST(SerialGating, NoPortTouchesNothing) {
    test::Pc pc(false);
    Voreinstellungen();
    std::vector<PortAccess> log;
    pc.machine.recordPorts(&log);
    InterruptAus();
    SchnittstelleInit();
    IsrEinhaengen();
    InterruptEin();
    IsrAushaengen();
    EXPECT_TRUE(log.empty());
}

struct Handler : testing::Test {
    test::Pc pc{true, platform::UartModel::U16550A};
    std::vector<PortAccess> log;
    void SetUp() override {
        Voreinstellungen();
        InterruptAus();
        SchnittstelleInit();
        IsrEinhaengen();
        InterruptEin();
        pc.machine.recordPorts(&log);
    }
    std::vector<std::uint8_t> drain() {
        std::vector<std::uint8_t> got;
        for (std::uint8_t b; ZeichenHolen(b);) got.push_back(b);
        return got;
    }
    int eois() const {
        int n = 0;
        for (const PortAccess& a : log) n += a.write && a.port == 0x20 && a.value == 0x20;
        return n;
    }
};

// Catches bytes left in the UART, lost or reordered between UART and queue.
TEST_F(Handler, MovesEveryReceivedByteIntoTheQueueInOrder) {
    std::vector<std::uint8_t> sent;
    for (int i = 0; i < 40; ++i) sent.push_back(static_cast<std::uint8_t>(i * 7));
    pc.line.add(sent);
    pc.runFor(40 * 4.6 + 20);  // 40 characters at 2400 bit/s and the time-out
    EXPECT_EQ(drain(), sent);
    EXPECT_EQ(pc.machine.uart(0)->fifoCount(), 0);
    EXPECT_EQ(pc.machine.pic().isr(), 0);  // every run ended its interrupt
}

TEST_F(Handler, FewBytesArriveThroughTheCharacterTimeout) {
    pc.line.add({0x55, 0xFF});
    pc.advanceMs(10);  // both bytes in the FIFO, below the trigger level of 8
    platform::portIn(0x80);
    EXPECT_TRUE(drain().empty());
    pc.advanceMs(20);  // four character times later
    platform::portIn(0x80);
    EXPECT_EQ(drain(), (std::vector<std::uint8_t>{0x55, 0xFF}));
    EXPECT_EQ(eois(), 1);
}

TEST_F(Handler, EndsTheInterruptExactlyOncePerRunAlsoWithNothingReceived) {
    pc.machine.pic().setLine(4, false);
    pc.machine.pic().setLine(4, true);  // a request with nothing in the UART
    platform::portIn(0x80);
    EXPECT_EQ(eois(), 1);
    EXPECT_TRUE(drain().empty());
}

TEST_F(Handler, DrainsA16750With64ByteFifo) {
    test::Pc big(true, platform::UartModel::U16750);
    Voreinstellungen();
    InterruptAus();
    SchnittstelleInit();
    IsrEinhaengen();
    InterruptEin();
    EXPECT_EQ(SendeBlock, 64);
    std::vector<std::uint8_t> sent(100);
    for (int i = 0; i < 100; ++i) sent[i] = static_cast<std::uint8_t>(i);
    big.line.add(sent);
    big.runFor(100 * 4.6 + 30);
    EXPECT_EQ(drain(), sent);
}

// The handler's identify loop: 4 read twice sends it back to the receiver;
// 2 gives a burst of SendeBlock bytes and disarms the transmit interrupt.
TEST_F(Handler, TransmitInterruptSendsABurstAndDisarms) {
    for (int i = 0; i < 20; ++i) PufferSchreiben(Sendepuffer, static_cast<std::uint8_t>(i));
    SendeAktiv = 1;
    log.clear();
    platform::portOut(kBase + 1, 0x03);  // arm THRE, as a producer would
    pc.machine.catchUp();                // the interrupt is taken here
    // The THR empties at once in this model, so a second run follows the first.
    int firstRun = 0, total = 0, runs = 0;
    for (const PortAccess& a : log) {
        if (a.write && a.port == kBase) {
            ++total;
            if (runs == 0) ++firstRun;
        }
        if (a.write && a.port == 0x20) ++runs;
    }
    EXPECT_EQ(firstRun, 16);
    EXPECT_EQ(total, 20);
    EXPECT_TRUE(PufferLeer(Sendepuffer));
    EXPECT_EQ(SendeAktiv, 0);
    EXPECT_EQ(platform::portIn(kBase + 1) & 0x02, 0);
}

TEST_F(Handler, EmptySendQueueLeavesThrAndIerAlone) {
    pc.line.add({1, 2, 3, 4, 5, 6, 7, 8});
    pc.advanceMs(50);
    platform::portIn(0x80);
    for (const PortAccess& a : log) {
        EXPECT_FALSE(a.write && a.port == kBase);
        EXPECT_FALSE(a.write && a.port == kBase + 1);
    }
    EXPECT_EQ(drain().size(), 8u);
}

TEST_F(Handler, ZeichenSendenTouchesNothing) {
    const auto before = log.size();
    EXPECT_FALSE(ZeichenSenden('A'));
    EXPECT_EQ(log.size(), before);
    EXPECT_TRUE(PufferLeer(Sendepuffer));
}

TEST(Hooking, HandlerIsInTheVectorOfTheLineAndTheOldOneComesBack) {
    test::Pc pc;
    Voreinstellungen();
    const auto old = platform::getVector(0x0C);
    IsrEinhaengen();
    EXPECT_EQ(platform::getVector(0x0C), &SchnittstellenIsr);
    EXPECT_EQ(AlterVektor, old);
    IsrAushaengen();
    EXPECT_EQ(platform::getVector(0x0C), old);
    Einstellungen.IrqNummer = 7;
    IsrEinhaengen();
    EXPECT_EQ(platform::getVector(0x0F), &SchnittstellenIsr);
    EXPECT_EQ(platform::getVector(0x0C), old);
}

// A line that is not wired to the port receives nothing, as on a PC.
TEST(Hooking, UnwiredLineReceivesNothing) {
    test::Pc pc;
    Voreinstellungen();
    Einstellungen.IrqNummer = 5;
    InterruptAus();
    SchnittstelleInit();
    IsrEinhaengen();
    InterruptEin();
    pc.line.add({1, 2, 3, 4, 5, 6, 7, 8, 9});
    pc.advanceMs(100);
    platform::portIn(0x80);
    std::uint8_t b;
    EXPECT_FALSE(ZeichenHolen(b));
}

}  // namespace
