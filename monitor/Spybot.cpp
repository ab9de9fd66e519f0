/*
 * Frames Spybot pings and messages and shows each as a request line. The first byte fixes the
 * length; once that many bytes are collected in `S`, their sum decides between `Zeigen` and
 * `Verwerfen`. `SpybotSchritt` relies on `SpybotKopf` having accepted the first byte.
 */
#include "monitor/Spybot.h"

#include <string>

#include "monitor/Nebenrahmen.h"
#include "monitor/ProtokollZeilen.h"
#include "monitor/RcxGrundlagen.h"

namespace {
constexpr std::uint8_t Ping = 0x80, Nachricht = 0x88, LetzteArt = 0x8A;
constexpr int Pinglaenge = 4, Nachrichtlaenge = 7;
const char* const Arten[] = {"direct", "linkcast", "broadcast"};
Sammlung S;

void Zeigen() {
    const std::uint8_t* b = S.Bytes;
    // Only the count is cleared; the bytes stay readable through `b`.
    S.Anzahl = 0;
    RauschenZeigen();
    if (b[0] < Nachricht) {
        ProtokollZeile(Zeilenart::Anfrage, "Spybot ping: link " + Zahl(b[0] - Ping) + ", from " + Zahl(b[1]) +
                                               ", info " + HexZahl(b[2], 2));
        return;
    }
    // Modes 88 to 8A give index 0 to 2, the bounds of `Arten`.
    ProtokollZeile(Zeilenart::Anfrage, "Spybot message " + std::string(Arten[b[0] - Nachricht]) + " from " +
                                           Zahl(b[1]) + " to " + Zahl(b[2]) + ": command $" + HexZahl(b[3], 2) +
                                           ", value " + Zahl(KurzHochZuerst(b + 4)));
}
}  // namespace

bool SpybotKopf(std::uint8_t Zeichen) { return Zeichen >= Ping && Zeichen <= LetzteArt; }

void SpybotSchritt(std::uint8_t Zeichen) {
    Sammeln(S, Zeichen);
    if (S.Anzahl == 1) S.Laenge = Zeichen < Nachricht ? Pinglaenge : Nachrichtlaenge;
    if (S.Anzahl < S.Laenge) return;
    // The check byte is summed too: 83 05 10 68 adds to hex 100, so 0 in a byte.
    const std::uint8_t Wert = Summe(S, 0, S.Anzahl);
    // Their header bytes are common in other packets' bytes: what does not
    // hold is framed anew rather than called damaged.
    if (Wert == 0) Zeigen();
    else Verwerfen(S, "", "", false);
}

bool SpybotOffen() { return S.Anzahl > 0; }

void SpybotPause(std::int64_t) { Verwerfen(S, "", "", false); }

void SpybotZuruecksetzen() { S.Anzahl = 0; }
