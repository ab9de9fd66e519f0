// Writing to the host's output descriptors (the terminal, standard output).
#pragma once

#include <cstddef>

namespace platform {

// Writes all of `size` bytes, again after an interrupted call; gives false
// when the descriptor takes no more (a closed pipe, a terminal gone).
bool writeAll(int fd, const char* data, std::size_t size);

}  // namespace platform
