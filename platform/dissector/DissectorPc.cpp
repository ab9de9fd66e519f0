#include "platform/dissector/DissectorPc.h"

#include <array>
#include <cstdlib>
#include <stdexcept>

#include "platform/base/LocalTime.h"
#include "platform/pc/TimerTick.h"

namespace platform {

ExitRoutine exitProc = nullptr;

namespace {
std::int64_t clockNs;
LocalTime localTime;
StartSettings start;
std::function<void(const std::string&)> lineSink;
std::array<std::uint8_t, 2 * screenColumns * screenRows> screen;
constexpr std::uint16_t kPorts[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint16_t kVideoPortOffset = 0x63;  // the CRTC's port: a colour adapter's
}  // namespace

namespace dissector {
void setClock(std::int64_t ns) { clockNs = ns; }
void setStartSettings(const StartSettings& settings) { start = settings; }
void setLineSink(std::function<void(const std::string&)> sink) { lineSink = std::move(sink); }
}  // namespace dissector

std::uint8_t portIn(std::uint16_t) { return 0xFF; }
void portOut(std::uint16_t, std::uint8_t) {}
Sender receivedFrom(std::uint16_t) { return Sender::Unknown; }

InterruptRoutine getVector(std::uint8_t) { return nullptr; }
void setVector(std::uint8_t, InterruptRoutine) {}

// Nothing in the protocol view ends the program; a dissector must not end
// Wireshark.
void halt(int exitCode) { throw std::runtime_error("the view ended the program with " + std::to_string(exitCode)); }

std::uint16_t biosWord(std::uint16_t offset) {
    if (offset < 8 && offset % 2 == 0) return kPorts[offset / 2];
    if (offset == kVideoPortOffset) return 0x3D4;
    return 0;
}

// The local time of day, moving on at the PC's timer tick as the program's
// does: a pause of the line is measured in the same steps.
TimeOfDay timeOfDay() { return timeOfDayAt(clockStepAt(localTime.ofDay(clockNs), ClockSteps::TimerTick).from); }
void clockMattersFrom(std::int32_t) {}
std::int64_t steadyMicroseconds() { return clockNs / 1000; }

std::uint8_t* textScreen(std::uint16_t) { return screen.data(); }
std::uint8_t cp437FromUnicode(char32_t code) { return code < 0x80 ? static_cast<std::uint8_t>(code) : '?'; }
void setCursor(int, int) {}

bool keyWaiting() { return false; }
std::uint8_t readKey() { return 0; }
bool breakPending() { return false; }
void clearBreak() {}

std::uint32_t maxAvail() { return 0xFFFF; }
void* getMem(std::uint16_t size) { return std::malloc(size); }
void freeMem(void* block, std::uint16_t) { std::free(block); }

bool teletypeActive() { return true; }
void teletypeWrite(const std::uint8_t*, int, std::uint8_t) {}
void teletypeLineEnd() {}

void protocolLine(const std::string& line) {
    if (lineSink) lineSink(line);
}

const StartSettings& startSettings() { return start; }

}  // namespace platform
