// The host's serial ports and IR towers, for a start without --comN.
#pragma once

#include <string>
#include <vector>

namespace platform {

// At most four device paths, in this order: serial ports with a real UART
// among /dev/ttyS*, then /dev/ttyUSB*, /dev/ttyACM* and /dev/usb/legousbtower*,
// each group in numeric order.
std::vector<std::string> detectPorts();

}  // namespace platform
