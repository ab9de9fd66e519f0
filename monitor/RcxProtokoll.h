// The protocol view: every RCX packet on the line framed, checked and named.
//
// Principles of operation: with decoding on and a protocol framing chosen
// (AnsichtTabelle.h), every received byte goes through `ProtokollSchritt`
// instead of the set-message framing. A packet is the header 55 FF 00 (in
// tolerant framing a lost 0x55 is accepted), then (byte, complement) pairs,
// the last pair the checksum:
// the low byte of the sum of opcode and data. Its length comes from its
// opcode (RcxOpcodes.h), from its own length field for a transfer-data
// block, or, for an opcode the table does not know, from the protocol's
// rule of its low three bits; a reply's from the request it answers, or,
// where that does not tell, from where the chain of complement pairs ends. A packet is a reply when its opcode is the
// complement of the last request's (damaged or not) and a reply to it is
// still owed (one for the request and one for each retry), else a request.
// Each packet gives one line; a set-message packet the very line the
// set-message framing gives.
//
// A frame whose pairs all hold but whose checksum sits elsewhere than its
// opcode's rule says is still one packet, named with the bytes it has too
// many or too few: past the rule's length the chain is followed to the
// first pair that fits as the checksum; a chain that ends before the rule's
// length with a pair that fits is a short packet. A pair that is no
// complement pair, a wrong checksum, or a pause of the line (`ProtokollLeerlauf`,
// run every turn: silence for longer than a FIFO's worth of bytes takes, and
// 4 hundredths) in the middle of a packet gives a "Damaged" line with its
// bytes; bytes outside any packet give one "Noise" line per run
// (ProtokollZeilen.h). The bytes after the point where a frame ended are
// taken anew, from the header on: a reply's header never becomes part of the
// request before it. `ProtokollEnde`, run by every way out of the program,
// ends what is open as a pause would. So every byte ends up in exactly one
// line. While the view follows a fast download (LeitungFolgen.h) every byte
// goes to the fast framing (RcxSchnell.h) instead.
//
// Transitions of the header (k = bytes of it seen):
//
//   k    b        strict           tolerant
//   0    55       1                1
//   0    FF       0, noise         2 (the 0x55 was lost)
//   0    other    0, noise         0, noise
//   1    FF       2                2
//   1    other    55 to noise, b anew from k = 0
//   2    00       3: the packet begins, the noise run ends in its line
//   2    other    55 FF to noise, b anew from k = 0
//
// After the header every second byte closes a pair (a, b) at i bytes:
//
//   pair                 i                       action
//   no complement, a=55  any                     cut short before a; a, b anew
//   no complement, b=55  any                     cut short before b; b anew
//   no complement        any                     ends before the pair (a short
//                                                packet if its last pair fits,
//                                                else damaged); a, b anew
//   complement           below the rule          go on
//   complement           the rule or past it     ends here if the pair fits
//                                                as checksum, else go on
//   complement           no rule (the chain)     go on; the chain's end
//                                                decides
//
// A chain that goes on past its rule and ends without a fitting pair is a
// packet of the rule's length with a wrong checksum; the bytes after it are
// taken anew.
#pragma once

#include <cstdint>

constexpr int ProtokollPlatz = 600;  // the longest packet kept whole
extern std::uint8_t ProtokollRahmen[ProtokollPlatz];
extern int ProtokollIndex;  // bytes of the packet so far, the header's included

void ProtokollSchritt(std::uint8_t Zeichen);
void ProtokollLeerlauf();
// The line ends here (the program ends): what is open is shown.
void ProtokollEnde();
// Back to the start: no packet, no noise, no request seen.
void ProtokollZuruecksetzen();
// The protocol view becomes the decoding view (AnsichtTabelle.h), with
// brickOS LNP or leJOS LLC for the header bytes the two share; its UART
// reports every byte as it comes, which replies are timed by.
void BrickosRahmenWaehlen();
void LejosRahmenWaehlen();

// What the framings beside the standard one share with it: a packet they
// framed is named, matched with its request and timed as a standard one.
// Whether `Opcode` answers the last request and a reply to it is owed.
bool AntwortFaellig(std::uint8_t Opcode);
// The data bytes of that reply, or Unbestimmt (RcxOpcodes.h).
int FaelligeAntwortlaenge();
// A whole packet: its opcode and data; when its first byte came and when
// its last (Mikrosekunden); the brick whose framing it has, which begins
// its line ("CyberMaster request $10 Alive"), "" for the RCX.
void PaketZeigen(bool Antwort, std::uint8_t Opcode, const std::uint8_t* Daten, int Anzahl, std::int64_t Anfang,
                 std::int64_t Ende, const char* Geraet = "");
// Whether a reply is owed to a request that this brick's framing named.
bool AntwortGeschuldet(const char* Geraet);
// Bytes a framing took but gives back: framed anew, ahead of any later byte.
void NochmalsFramen(const std::uint8_t* Bytes, int Anzahl);
