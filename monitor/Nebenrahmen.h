// The framings of other LEGO bricks beside the RCX's, one row each.
//
// Principles of operation: the protocol view asks each row of
// `Nebenrahmen` in turn whether a byte that begins no standard packet
// begins one of its packets (`Kopf`); the first that says yes takes it and
// every further byte (`Schritt`) until its packet is whole, and a pause of
// the line ends what it holds (`Pause`). A packet that holds is named
// through `PaketZeigen` (RcxProtokoll.h) or a line of its own. One that
// does not hold is "Damaged" with the reason and its bytes (`Verwerfen`),
// unless a standard header 55 FF lies inside it or its header never
// completed: then its first byte is noise and the rest is framed anew, so a
// stray header byte never swallows the packets behind it. Each row's
// header, checks and line are data (Rahmenregeln.h).
#pragma once

#include <cstdint>
#include <string>

#include "monitor/Rahmenregeln.h"
#include "monitor/RcxProtokoll.h"

struct Nebenrahmen {
    const Rahmenregel* Regel;
    bool (*Kopf)(std::uint8_t Zeichen);  // no packet open: whether it begins one
    void (*Schritt)(std::uint8_t Zeichen);
    bool (*Offen)();
    void (*Pause)(std::int64_t Wann);  // the line fell quiet at `Wann` (Mikrosekunden)
    void (*Zuruecksetzen)();
};

// Whether `Zeichen` began a packet of a row, which took it.
bool NebenrahmenBeginnen(std::uint8_t Zeichen);
// A row whose packet is open takes the byte.
bool NebenrahmenSchritt(std::uint8_t Zeichen);
bool NebenrahmenOffen();
void NebenrahmenPause(std::int64_t Wann);
void NebenrahmenZuruecksetzen();

// Whether the setup's line is the row's own rate: only there is a weak
// framing heard as such.
bool AufEigenerLeitung(const Rahmenregel& Regel);

// A packet of a row as it comes in.
struct Sammlung {
    std::uint8_t Bytes[ProtokollPlatz];
    int Anzahl;           // so far
    int Laenge;           // the whole packet's, 0 while not known
    std::int64_t Beginn;  // when its first byte came (Mikrosekunden)
};
void Sammeln(Sammlung& s, std::uint8_t Zeichen);
// It does not hold for `Warum`: a "Damaged" line named for `Wer`, or its
// first byte noise and the rest framed anew (see above). Empty afterwards.
void Verwerfen(Sammlung& s, const char* Wer, const std::string& Warum, bool KopfGanz = true);
// The low byte of the sum of its bytes from `Ab` up to `Bis`.
std::uint8_t Summe(const Sammlung& s, int Ab, int Bis);
