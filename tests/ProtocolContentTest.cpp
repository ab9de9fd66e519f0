// What downloads and uploads carry, and values read in their context: the
// bytecode of a program listed, the blocks of a download reassembled and
// checked, a datalog upload as entries, replies in the light of their
// request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "monitor/RcxAuflistung.h"
#include "monitor/RcxOpcodes.h"
#include "tests/ProtocolView.h"

namespace {

using test::Bytes;
using test::hex;
using test::packet;
using Content = test::Protocol;

// A reply's opcode is the complement of its request's: $45 is answered by $BA, $10 by $EF. The
// cast is needed because ~ works on an int and would leave the upper bits set.
std::uint8_t replyOp(std::uint8_t op) { return static_cast<std::uint8_t>(~op); }
// Takes `a` by value and appends to that copy, so a chain of + lays packets end to end in the
// order written, which is the order feed() gets them.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// A request and the brick's reply to it, with its status byte or data.
Bytes answered(std::uint8_t op, const Bytes& data, const Bytes& reply) {
    // `reply` is only what follows the reply's opcode. It may be empty, as for a plain
    // acknowledgement, or hold a status byte or the data asked for.
    return packet(op, data) + packet(replyOp(op), reply);
}
// Builds the acknowledged start of a task or subroutine download. Number and length each get one
// byte, so a length must stay below 256: start(0x25, 1, 8) sends 00 01 00 08 00 and the reply
// carries status 0.
Bytes start(std::uint8_t op, int number, int length) {
    return answered(op, {0, static_cast<std::uint8_t>(number), 0, static_cast<std::uint8_t>(length), 0}, {0});
}
// A Transfer data block, its own checksum right unless `sum` says otherwise.
Bytes block(std::uint8_t op, int index, const std::string& code, int sum = -1) {
    // The request is index, 0, size, 0, the code bytes and the checksum. The index is 1, 2 and so
    // on, with 0 for the last block. Only the code bytes enter the checksum, not the index or
    // size. An empty `code` gives a valid block of size 0 with checksum 0.
    const Bytes data = hex(code);
    Bytes request = {static_cast<std::uint8_t>(index), 0, static_cast<std::uint8_t>(data.size()), 0};
    std::uint8_t s = 0;
    for (std::uint8_t d : data) {
        request.push_back(d);
        // The sum is kept to eight bits: 51 + 03 + 21 + 81 gives F6, the value the damaged-block
        // row expects to be named.
        s = static_cast<std::uint8_t>(s + d);
    }
    // Any negative `sum` asks for the right checksum; 0 cannot serve for that, as it is a checksum
    // a block may really have.
    request.push_back(sum < 0 ? s : static_cast<std::uint8_t>(sum));
    return packet(op, request);
}
Bytes ok(std::uint8_t op) { return packet(replyOp(op), {0}); }

// The lines a download or upload adds: all but the packets' own.
std::vector<std::string> ownLines(const std::vector<std::string>& lines) {
    std::vector<std::string> own;
    // rfind() from position 0 can match only at the start, so this drops the lines that begin with
    // a packet's words and keeps the "Damaged:" lines and the totals.
    for (const std::string& line : lines)
        if (line.rfind("Request $", 0) != 0 && line.rfind("Reply $", 0) != 0) own.push_back(line);
    return own;
}

// Catches an instruction read with the wrong length (every address after it
// goes wrong), an operand decoded from the wrong byte, a branch target
// counted from the wrong place or in the wrong direction, and an unknown
// byte that stops the listing.
TEST_F(Content, BytecodeListsOneLinePerInstruction) {
    struct Case {
        const char* code;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"13 07 02 07 13 01 00 03 14 00 09 01 00 24 02 02 2C 01",
         {"  0  13 07 02 07     Set motor power: A B C, power 7",
          "  4  13 01 00 03     Set motor power: A, power from variable 3",
          "  8  14 00 09 01 00  Set variable: variable 0, sensor 2 value",
          " 13  24 02 02 2C 01  Add to variable: variable 2, constant 300"}},
        {"21 85 E1 42 67 41 77 02 A3 04 02 04",
         {"  0  21 85           Set motor on/off: A C on", "  2  E1 42           Set motor direction: B flip",
          "  4  67 41           Set global output mode: A off", "  6  77 02           Set global direction: B reverse",
          "  8  A3 04 02 04     Set maximum power: C, power 4"}},
        {"32 00 01 42 02 E0 D1 01 33 02 01 00 33 00 03 00",
         {"  0  32 00 01        Set sensor type: sensor 1, touch",
          "  3  42 02 E0        Set sensor mode: sensor 3, angle, slope 0",
          "  6  D1 01           Clear sensor value: sensor 2", "  8  33 02 01 00     Set display: sensor 1",
          " 12  33 00 03 00     Set display: from variable 3"}},
        {"43 02 64 00 43 04 32 00 23 B8 01 32 02 00 14 51 05",
         {"  0  43 02 64 00     Wait: constant 100 (10 ms ticks)", "  4  43 04 32 00     Wait: random up to 50",
          "  8  23 B8 01 32     Play tone: 440 Hz, 500 ms",
          " 12  02 00 14        Play tone from variable: variable 0, 200 ms",
          " 15  51 05           Play sound: fast upward sweep"}},
        {"71 01 81 02 17 03 F6 91 04 B1 0A 31 00 A1 02 22 0A 0F",
         {"  0  71 01           Start task: task 1", "  2  81 02           Stop task: task 2",
          "  4  17 03           Call subroutine: subroutine 3", "  6  F6              Return from subroutine",
          "  7  91 04           Set program number: program 5", "  9  B1 0A           Set power-down delay: 10 min",
          " 11  31 00           Set transmitter range: short range", " 13  A1 02           Clear timer: timer 2",
          " 15  22 0A 0F        Set time: 10:15"}},
        {"27 03 51 00 90 27 85",
         {"  0  27 03           Branch always: to 4", "  2  51 00           Play sound: click",
          "  4  90              Clear message", "  5  27 85           Branch always: to 1"}},
        {"72 05 01 72 82 00",
         {"  0  72 05 01        Branch always: to 134", "  3  72 82 00        Branch always: to 2"}},
        {"82 02 03 37 04 17 00 27 84 92 FB FF",
         {"  0  82 02 03        Set loop counter: constant 3", "  3  37 04           Decrement loop counter: to 8",
          "  5  17 00           Call subroutine: subroutine 0", "  7  27 84           Branch always: to 4",
          "  9  92 FB FF        Decrement loop counter: to 5"}},
        {"85 82 09 01 00 00 05 95 42 00 14 00 00 F6 FF",
         {"  0  85 82 09 01 00 00 05  Branch: to 11, if constant 1 != sensor 1 value",
          "  7  95 42 00 14 00 00 F6 FF  Branch: to 3, if constant 20 >= variable 0"}},
        {"F2 2F 08 F3 2F 25 01 B4 02 06 00 08 B5 02 02 00 25 01 73 01 0B 00 A0 B0",
         {"  0  F2 2F 08        Decrement, branch if negative: to 10, variable 47",
          "  3  F3 2F 25 01     Decrement, branch if negative: to 170, variable 47",
          "  7  B4 02 06 00 08  Start event monitoring: to 19, events 1 2",
          " 12  B5 02 02 00 25 01  Start event monitoring: to 181, events 1",
          " 18  73 01 0B 00     Enter access control: to 31, output A", " 22  A0              Leave access control",
          " 23  B0              Leave event monitoring"}},
        {"05 1C 02 02 3C 00 04 02 14 32 03 93 01 00 00 03 02 06 00 06 97 00 A7 01 B7 02",
         {"  0  05 1C 02 02 3C 00  Set source value: event 2 upper threshold, constant 60",
          "  6  04 02 14 32 03  Calibrate event: event 2, upper 20, lower 50, hysteresis 3",
          " 11  93 01 00 00     Set event: event 1, source $00, pressed",
          " 15  03 02 06 00     Trigger events: events 1 2", " 19  06              Clear all events",
          " 20  97 00           Increment counter: counter 0", " 22  A7 01           Decrement counter: counter 1",
          " 24  B7 02           Clear counter: counter 2"}},
        {"E5 00 02 00 00 00 C2 00 01 D7 03 D0 E0 80 B2 02 2A F7 07",
         {"  0  E5 00 02 00 00 00  Set user display: 2 decimal places, variable 0",
          "  6  C2 00 01        Send UART data: UART buffer bytes 0 to 0",
          "  9  D7 03           Set task priority: priority 3", " 11  D0              Mute sound",
          " 12  E0              Unmute sound", " 13  80              Clear sound",
          " 14  B2 02 2A        Send message: constant 42", " 17  F7 07           Set message: 7 ($07)"}},
        {"62 09 00 52 32 00 14 00 22 00 00 14 00 03 01 00 14 00 17 0A 00 14 00 21 11 00 14 00 2B 00 00",
         {"  0  62 09 00        Datalog next: sensor 1 value", "  3  52 32 00        Set datalog size: 50 entries",
          "  6  14 00 22 00 00  Set variable: variable 0, battery level",
          " 11  14 00 03 01 00  Set variable: variable 0, motor status B",
          " 16  14 00 17 0A 00  Set variable: variable 0, task 10 events",
          " 21  14 00 21 11 00  Set variable: variable 0, UART comm settings",
          " 26  14 00 2B 00 00  Set variable: variable 0, other brick's source 43 0"}},
        {"50 3E 51 00 13 01",
         {"  0  50              Stop all tasks", "  1  3E              unknown",
          "  2  51 00           Play sound: click", "  4  13 01           Set motor power, cut short: 2 of 4 bytes"}},
        // Bytes the table does not know: their length by their low three bits.
        {"E3 01 02 03 87 05 D5 01 02 03 04 05",
         {"  0  E3 01 02 03     unknown", "  4  87 05           unknown", "  6  D5 01 02 03 04 05  unknown"}},
    };
    for (const Case& c : cases) {
        fresh();
        const Bytes code = hex(c.code);
        ProgrammAuflisten(code.data(), static_cast<int>(code.size()));
        EXPECT_EQ(shown(), c.lines) << c.code;
    }
}

// Catches a row of the opcode table whose fields give another length than
// the protocol's rule (the low three bits: 0-5 that many, 6 none, 7 one),
// which would misframe every packet and misplace every later instruction.
TEST(OpcodeTable, FieldsGiveTheLengthOfTheRule) {
    // Goes through every opcode value, so a new table row is checked without a change here; the
    // values that a lookup does not find are passed over.
    for (int op = 0; op < 256; ++op) {
        // For example $14 has low bits 4 and carries four bytes, $27 has 7 and carries one, and
        // $06 has 6 and carries none.
        const int rule = (op & 7) < 6 ? op & 7 : (op & 7) == 7 ? 1 : 0;
        // By the rule both would carry five bytes. As instructions they carry six and seven, so
        // with the opcode they take seven and eight bytes in a listing.
        const int exception = op == 0x85 ? 6 : op == 0x95 ? 7 : rule;  // the two long tests
        // Requests and program instructions are looked up separately, since a length may differ
        // between the two: $85 and $95 have their long form only as instructions, and as requests
        // they would be held to the plain rule.
        if (const OpcodeEintrag* e = OpcodeSuchen(static_cast<std::uint8_t>(op))) {
            EXPECT_EQ(Datenlaenge(*e), op == 0xD2 ? 2 : rule) << "request " << op;
        }
        if (const OpcodeEintrag* e = BefehlSuchen(static_cast<std::uint8_t>(op))) {
            EXPECT_EQ(Datenlaenge(*e), exception) << "instruction " << op;
        }
    }
}

// Catches a retried block counted twice, a wrong block checksum, a missing
// or out-of-order block or a short total passed in silence, and a listing of
// code that did not arrive whole.
TEST_F(Content, DownloadsAreReassembledAndChecked) {
    const std::string listing[] = {"  0  51 03           Play sound: upward sweep",
                                   "  2  21 81           Set motor on/off: A on",
                                   "  4  43 02 0A 00     Wait: constant 10 (10 ms ticks)"};
    struct Case {
        const char* what;
        Bytes packets;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"in order",
         start(0x25, 1, 8) + block(0x45, 1, "51 03 21 81") + ok(0x45) + block(0x4D, 0, "43 02 0A 00") + ok(0x4D),
         {"Task 1: 8 bytes in 2 blocks", listing[0], listing[1], listing[2]}},
        {"a subroutine in one block",
         start(0x35, 2, 8) + block(0x45, 0, "51 03 21 81 43 02 0A 00") + ok(0x45),
         {"Subroutine 2: 8 bytes in 1 block", listing[0], listing[1], listing[2]}},
        {"a block sent again, in the other form",
         start(0x25, 1, 8) + block(0x45, 1, "51 03 21 81") + block(0x4D, 1, "51 03 21 81") + ok(0x4D) +
             block(0x45, 0, "43 02 0A 00") + ok(0x45),
         {"Task 1: 8 bytes in 2 blocks, 1 retry", listing[0], listing[1], listing[2]}},
        {"a wrong block checksum",
         start(0x25, 1, 8) + block(0x45, 1, "51 03 21 81", 0x12) + ok(0x45) + block(0x4D, 0, "43 02 0A 00") + ok(0x4D),
         {"Damaged: block 1 checksum 12, expected F6", "Task 1: 8 bytes in 2 blocks",
          "Damaged: task 1: 1 block with a wrong checksum", listing[0], listing[1], listing[2]}},
        {"a missing block",
         start(0x25, 1, 8) + block(0x45, 1, "51 03") + ok(0x45) + block(0x4D, 3, "43 02") + ok(0x4D) +
             block(0x45, 0, "0A 00") + ok(0x45),
         {"Damaged: block 2 missing", "Task 1: 6 bytes in 3 blocks",
          "Damaged: task 1: 8 bytes announced; 1 block missing", listing[0]}},
        {"a block out of order",
         start(0x25, 1, 8) + block(0x45, 1, "51 03 21 81") + ok(0x45) + block(0x4D, 2, "43 02 0A 00") + ok(0x4D) +
             block(0x45, 1, "51 03 21 81") + ok(0x45) + block(0x4D, 0, "") + ok(0x4D),
         {"Damaged: block 1 out of order", "Task 1: 8 bytes in 3 blocks", "Damaged: task 1: 1 block out of order",
          listing[0], listing[1], listing[2]}},
        {"fewer bytes than announced",
         start(0x25, 1, 10) + block(0x45, 1, "51 03 21 81") + ok(0x45) + block(0x4D, 0, "43 02 0A 00") + ok(0x4D),
         {"Task 1: 8 bytes in 2 blocks", "Damaged: task 1: 10 bytes announced", listing[0], listing[1], listing[2]}},
        {"the last block never comes",
         start(0x25, 1, 8) + block(0x45, 1, "51 03 21 81") + ok(0x45) + answered(0x10, {}, {}),
         {"Task 1: 4 bytes in 1 block", "Damaged: task 1: 8 bytes announced; no last block", listing[0], listing[1]}},
        {"a start the brick refuses", answered(0x25, {0, 1, 0, 8, 0}, {1}) + block(0x45, 0, "51 03") + ok(0x45), {}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(c.packets);
        EXPECT_EQ(ownLines(shown()), c.lines) << c.what;
    }
}

// Catches a firmware download without a sense of progress, an image
// checksum compared with the wrong bytes, and firmdl3's end (Unlock
// firmware, no block 0) missed.
TEST_F(Content, FirmwareDownloadsShowProgressAndTheImageChecksum) {
    // The image 01 02 03 04 05: its checksum is 000F.
    const Bytes nqc = answered(0x75, {0x00, 0x80, 0x0F, 0x00, 0}, {0}) + block(0x45, 1, "01 02") + ok(0x45) +
                      block(0x4D, 2, "03 04") + ok(0x4D) + block(0x45, 0, "05") + ok(0x45);
    // The image checksum is the sum of all image bytes, 1 + 2 + 3 + 4 + 5 = 15, and is announced
    // at the start low byte first as 0F 00. It is apart from the checksum that each block carries
    // for itself.
    feed(nqc);
    // The whole output is compared here, not just the download's own lines, because the progress
    // stands in the reply lines. It grows with each acknowledged block, 2, 4 and then 5 bytes, and
    // the closing line follows the reply to block 0.
    EXPECT_EQ(shown(), (std::vector<std::string>{
                           "Request $75 Start firmware download: address 8000, checksum 000F",
                           "Reply $8A Start firmware download: ok (0 ms)",
                           "Request $45 Transfer data: block 1, 2 bytes: 01 02",
                           "Reply $BA Transfer data: ok (0 ms); firmware 2 bytes in 1 block",
                           "Request $4D Transfer data: block 2, 2 bytes: 03 04",
                           "Reply $B2 Transfer data: ok (0 ms); firmware 4 bytes in 2 blocks",
                           "Request $45 Transfer data: block 0 (last), 1 byte: 05",
                           "Reply $BA Transfer data: ok (0 ms); firmware 5 bytes in 3 blocks",
                           "Firmware: 5 bytes in 3 blocks; image checksum 000F matches",
                       }));
    fresh();
    // The same five bytes in two blocks, neither of them block 0, so the Unlock firmware request
    // has to end the download. The start announces 0010 while the bytes still add up to 000F,
    // which makes this the mismatch case too.
    const Bytes firmdl3 = answered(0x75, {0x1A, 0x80, 0x10, 0x00, 0}, {0}) + block(0x45, 1, "01 02") + ok(0x45) +
                          block(0x4D, 2, "03 04 05") + ok(0x4D) + packet(0xA5, {0x4C, 0x45, 0x47, 0x4F, 0xAE});
    feed(firmdl3);
    EXPECT_EQ(ownLines(shown()), (std::vector<std::string>{"Firmware: 5 bytes in 2 blocks",
                                                           "Damaged: firmware: image checksum 0010, expected 000F"}));
    // The request that ends the download is itself shown after the result, so the total never
    // appears below a later packet.
    EXPECT_EQ(shown().back(), "Request $A5 Unlock firmware: key 4C 45 47 4F AE");
}

// Catches datalog entries read from the wrong bytes or numbered from the
// wrong index across nqc's slices, and the header's count taken as points.
TEST_F(Content, DatalogUploadsGiveTheirEntries) {
    feed(answered(0xA4, {0, 0, 1, 0}, {0xFF, 13, 0}));
    feed(answered(0xAC, {1, 0, 5, 0}, {0x00, 7, 0, 0x21, 150, 0, 0x40, 0x00, 0x02, 0x80, 0x67, 0x02, 0x63, 5, 0}));
    EXPECT_EQ(ownLines(shown()),
              (std::vector<std::string>{"   0  header: 12 points", "   1  variable 0 = 7", "   2  timer 1 = 150",
                                        "   3  sensor 1 = 512", "   4  watch = 10:15", "   5  type $63 = 5"}));
    EXPECT_EQ(shown()[4], "Reply $53 Upload datalog: entries 1 to 5 (0 ms)");
}

// Catches a value read without what was asked, sensors numbered from 0,
// sources above 17 unnamed, an output as a number, the RCX 2.0 layouts left
// as hex, a set-message read in German, and a reply without its delay.
TEST_F(Content, ValuesReadInTheirContext) {
    struct Case {
        std::uint8_t op;
        Bytes data, reply;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0x12, {1, 2}, {102, 0}, {"Request $12 Get value: timer 2", "Reply $ED Get value: timer 2 = 10.2 s (0 ms)"}},
        {0x12,
         {9, 0},
         {0x84, 3},
         {"Request $12 Get value: sensor 1 value", "Reply $ED Get value: sensor 1 value = 900 (0 ms)"}},
        {0x12,
         {26, 0},
         {0x7B, 0},
         {"Request $12 Get value: fast timer 0", "Reply $ED Get value: fast timer 0 = 1.23 s (0 ms)"}},
        {0x12, {14, 0}, {0x67, 2}, {"Request $12 Get value: watch", "Reply $ED Get value: watch = 10:15 (0 ms)"}},
        {0x12,
         {34, 0},
         {0x28, 0x23},
         {"Request $12 Get value: battery level", "Reply $ED Get value: battery level = 9.00 V (0 ms)"}},
        {0x12,
         {3, 1},
         {0x87, 0},
         {"Request $12 Get value: motor status B", "Reply $ED Get value: motor status B = 135 ($87) (0 ms)"}},
        {0x12,
         {10, 2},
         {3, 0},
         {"Request $12 Get value: sensor 3 type", "Reply $ED Get value: sensor 3 type = light (0 ms)"}},
        {0x14,
         {4, 25, 1, 0},
         {},
         {"Request $14 Set variable: variable 4, event 1 state", "Reply $EB Set variable: ok (0 ms)"}},
        {0x05,
         {1, 2, 2, 0x14, 0},
         {},
         {"Request $05 Set source value: timer 2, constant 20", "Reply $FA Set source value: ok (0 ms)"}},
        {0x63,
         {0x00, 0x80, 2},
         {0x12, 0x34},
         {"Request $63 Poll memory: address 8000, 2 bytes", "Reply $9C Poll memory: 2 bytes: 12 34 (0 ms)"}},
        {0x93, {3, 1, 10}, {}, {"Request $93 Set event: event 3, source $01, high", "Reply $6C Set event: ok (0 ms)"}},
        {0x04,
         {3, 60, 30, 5},
         {},
         {"Request $04 Calibrate event: event 3, upper 60, lower 30, hysteresis 5",
          "Reply $FB Calibrate event: ok (0 ms)"}},
        {0xE5,
         {0, 1, 9, 0, 0},
         {},
         {"Request $E5 Set user display: 1 decimal places, sensor 1 value", "Reply $1A Set user display: ok (0 ms)"}},
        {0xC2,
         {0, 4},
         {},
         {"Request $C2 Send UART data: UART buffer bytes 0 to 3", "Reply $3D Send UART data: ok (0 ms)"}},
        {0x62, {9, 2}, {}, {"Request $62 Datalog next: sensor 3 value", "Reply $9D Datalog next: ok (0 ms)"}},
    };
    for (const Case& c : cases) {
        fresh();
        feed(answered(c.op, c.data, c.reply));
        EXPECT_EQ(shown(), c.lines) << c.lines[0];
    }
    // The protocol view's own words for a message the default view calls unknown.
    fresh();
    feed(packet(0xF7, {42}));
    EXPECT_EQ(shown(), std::vector<std::string>{"Request $F7 Set message: 42 ($2A)"});
    // A reply whose first byte is whole 37 ms after its request's last: it
    // began one character time (4.6 ms at 2400 8O1) before, 32 ms after the
    // request ended (to the timer's millisecond).
    fresh();
    feed(packet(0x10, {}));
    pc->advanceMs(37);
    feed(packet(0xEF, {}));
    EXPECT_EQ(shown().back(), "Reply $EF Alive: ok (32 ms)");
}

}  // namespace
