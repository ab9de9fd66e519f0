// The two-byte packets of remote controls in the protocol view, two rows of
// Nebenrahmen.h: the Spybot controller's messages and pings, and the old
// remote's motor commands (Spybotics' remote, Manas, RC trains). An RCX 2.0
// sends both with Send UART data (Rahmenregeln.h for their lines).
//
// Principles of operation: both are the same shape. Byte 0 says who sends
// (90 + the controller's ID, or the channel 50, 60, 70 + A's command),
// byte 1's high half-byte says what (the message, or B's command), its low
// half-byte is a check that makes the four half-bytes add to 0 mod 16. This
// is how nqc's RCX 2.0 API builds them (SetSpybotCtrlMessage,
// SetSpybotCtrlPingMessage, SetRCMessage), and it gives the codes:
// messages 1-5 the controller's buttons, 6-13 the RCX's own messages;
// commands 0 float, 7 forward, 8 off, F reverse.
//
// Two bytes with a check of 1 in 16 are what noise and other traffic look
// like all the time, so they are framed only where they can be heard as
// such: when the setup's line is theirs (4800 bit/s; an RCX at 2400 never
// hears them whole), and only with the IDs, messages and commands the
// API has. A pair that does not hold is never damaged: its first byte is
// noise and the second framed anew.
//
//   i      byte               action
//   0      91..97             a controller's packet begins (line 4800)
//   0      50..7F, low half   a remote's packet begins (line 4800)
//          0, 7, 8 or F
//   1      message 0..13 or   the half-bytes add to 0: its line;
//          command as above   else anew
//   pause                     anew (Nebenrahmen.h)
#pragma once

#include <cstdint>

bool SpybotSteuerungKopf(std::uint8_t Zeichen);
bool FernbedienungKopf(std::uint8_t Zeichen);
// Both rows' packets are taken by the same collector: the first byte
// tells which it is.
void FernsteuerungSchritt(std::uint8_t Zeichen);
bool FernsteuerungOffen();
void FernsteuerungPause(std::int64_t Wann);
void FernsteuerungZuruecksetzen();
