// The host's serial ports and IR towers, for a start without --comN.
#pragma once

#include <string>
#include <vector>

namespace platform {

// At most four sources, in this order: serial ports with a real UART among
// /dev/ttyS*, then /dev/ttyUSB*, /dev/ttyACM*, /dev/usb/legousbtower* and
// the LIRC receivers (lirc:/dev/lirc*), each group in numeric order; those
// this user may open before the others.
// A port this user may not open is found all the same (it is there, and
// opening it says how to get access).
std::vector<std::string> detectPorts();

// Whether a source of detectPorts (or the device a link names) is an IR
// tower, a LIRC receiver or a USB serial adapter: where an IR receiver or a
// tower is most likely attached, rather than a PC's own UART.
bool isTowerOrAdapter(const std::string& path);
// The index in `paths` of the first of those, else 0.
int preferredPort(const std::vector<std::string>& paths);

// What a device path is, for --list: "UART", "USB serial 0403:6001 FT232R
// USB UART", "USB IR tower", "pseudo-terminal", and whether this user may
// open it (and who may, when not); "not there" for a path that is missing.
std::string describePort(const std::string& path);
// The same of a LIRC device: "LIRC receiver, resolution 50 µs, ...", and
// whether this user may read it.
std::string describeReceiver(const std::string& path);

}  // namespace platform
