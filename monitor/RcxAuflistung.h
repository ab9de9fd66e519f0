// A program listing: the bytecode of a task or subroutine, one line per
// instruction.
//
// Principles of operation: `ProgrammAuflisten` walks the code from address
// 0. Each instruction's length comes from its row of the opcode table
// (RcxOpcodes.h), so the addresses are those nqc's -L gives. A line holds
// the address (decimal), the instruction's bytes in hex, and what it does in
// the protocol view's words, a branch's target as an address. A byte that no
// instruction of the table starts with (a Scout's or CyberMaster's own) is
// "unknown", its length by the protocol's rule of its low three bits; an
// instruction that the code's end cuts off says so.
#pragma once

#include <cstdint>

void ProgrammAuflisten(const std::uint8_t* Code, int Laenge);
