// The machine operations the system is written against.
//
// Principles of operation: the system's parts (shell/, serial/, monitor/, ui/)
// were designed for a PC. This header is the whole of what they may ask of the
// machine: one-byte I/O ports, the interrupt vector table, the exit-procedure
// chain, the BIOS data area, the time of day, text screen memory, the keyboard
// and a small heap. Behind it, platform/ runs an emulated PC (PIC, UARTs,
// vectors) connected to real serial devices, the terminal and the clock.
//
// Operations marked "instruction" are points at which the emulated CPU may take
// a pending hardware interrupt (never while a handler runs), exactly like a
// processor looking at its interrupt line between instructions.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// I/O ports (instruction). Unclaimed ports read 0xFF; writes to them vanish.
std::uint8_t portIn(std::uint16_t port);
void portOut(std::uint16_t port, std::uint8_t value);

// Which side of a tapped line sent a received byte: a port whose source is
// a tap (a PC tool on one side, the tower on the other) knows it for every
// byte; other lines do not tell. No register of the UART carries it, so the
// serial driver asks for it before each read of RBR and keeps it with the
// byte.
enum class Sender : std::uint8_t { Unknown, Pc, Tower };
// The sender of the byte that the next read of RBR of the UART at I/O port
// `base` gives (the oldest it holds); Unknown when it holds none.
Sender receivedFrom(std::uint16_t base);

// Interrupt vectors. A routine entered through a vector runs with the CPU's
// interrupt flag clear and returns as from an interrupt; a hardware interrupt
// handler must send its own end-of-interrupt to the PIC.
using InterruptRoutine = void (*)();
InterruptRoutine getVector(std::uint8_t number);
void setVector(std::uint8_t number, InterruptRoutine routine);

// The exit-procedure chain. Ending the program sets exitProc to null and calls
// the procedure it held, again and again until exitProc stays null; each
// procedure that wants the rest of the chain to run puts back the entry it
// displaced. Then the host's own end work runs and the process ends.
using ExitRoutine = void (*)();
extern ExitRoutine exitProc;
[[noreturn]] void halt(int exitCode);

// The BIOS data area at segment 0x40: the word at the given offset.
std::uint16_t biosWord(std::uint16_t offset);

// Local time of day (instruction).
struct TimeOfDay {
    std::uint8_t hour;       // 0..23
    std::uint8_t minute;     // 0..59
    std::uint8_t second;     // 0..59
    std::uint8_t hundredth;  // 0..99
};
TimeOfDay timeOfDay();
// The program tells when the time of day it read since it last waited can
// next make a difference to it: not before `hundredths` since midnight. Until
// then the machine need not wake for the clock's steps; any reading after
// this call counts at every step again, unless it is told anew.
void clockMattersFrom(std::int32_t hundredths);
// Microseconds on a clock that never goes back and never wraps at midnight
// (while a capture is replayed, the capture's own time): what durations are
// measured on, where the time of day would wrap or be set, finer than the
// millisecond a reply's time is shown to.
std::int64_t steadyMicroseconds();

// Text screen memory: 80 x 25 cells of two bytes, CP437 character then
// attribute, at segment 0xB000 (monochrome adapter) or 0xB800 (colour). The
// segment the adapter does not decode gives memory that nobody displays.
constexpr int screenColumns = 80;
constexpr int screenRows = 25;
std::uint8_t* textScreen(std::uint16_t segment);

// The screen's character set, code page 437: the code of a Unicode
// character, '?' for one the screen cannot show.
std::uint8_t cp437FromUnicode(char32_t code);

// The hardware cursor, in 0-based screen cells.
void setCursor(int column, int row);

// Keyboard, as a PC BIOS gives it: ASCII bytes; an extended key as 0 followed
// by its scan code. keyWaiting consumes nothing (instruction); readKey waits
// for a key and takes one byte (instruction).
bool keyWaiting();
std::uint8_t readKey();

// Ctrl-Break: set when the user breaks (Ctrl-C, SIGINT); a break also puts a
// key into the keyboard queue so that a waiting key read returns.
bool breakPending();
void clearBreak();

// Heap with a fixed budget: the largest block an allocation could still get,
// allocate (null when it does not fit), free with the size allocated.
std::uint32_t maxAvail();
void* getMem(std::uint16_t size);
void freeMem(void* block, std::uint16_t size);

// Standard output as a teletype (plain mode): what the console writes into
// the monitor's output window, a run of cells of one attribute at a time, and
// its line ends. Inactive in full-screen mode, where the screen shows it.
bool teletypeActive();
void teletypeWrite(const std::uint8_t* characters, int count, std::uint8_t attribute);
void teletypeLineEnd();

// A line the protocol view shows, in its words: a record of the line keeps
// it with the bytes it names (a capture as a packet comment).
void protocolLine(const std::string& line);

// Settings given on the command line, for the program to take over right
// after its defaults; a field that was not given holds its "none" value.
struct StartSettings {
    int decode = -1;        // 0 or 1; -1: not given
    int strict = -1;        // 0 or 1
    int protocol = -1;      // n: the protocol view decodes in the n-th framing offered (1 LNP); -1: not given
    std::int32_t baud = 0;  // a rate of the program's table; 0: not given
    int dataBits = 0;       // 5..8; 0: not given
    int parity = -1;        // 0..4 (N E O L H)
    int stopBits = 0;       // 1 or 2
    int irq = -1;           // 1..7
    int port = 0;           // the COM port listened to, 1..4; 0: not given
};
const StartSettings& startSettings();

}  // namespace platform
