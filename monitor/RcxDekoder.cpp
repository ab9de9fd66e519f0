/*
 * Assembles set-message packets byte by byte and prints each completed one as a coloured or plain
 * line. The frame buffer and its index carry the state from one received byte to the next. Testing
 * and wording need only a pointer to nine bytes, so they also work on a packet framed elsewhere.
 */
#include "monitor/RcxDekoder.h"

#include "monitor/RcxGrundlagen.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"

std::uint8_t MessageRahmen[9];
std::uint8_t RahmenIndex;

namespace {
bool Komplement(std::uint8_t a, std::uint8_t b) { return (a ^ b) == 0xFF; }

bool PaketGueltig(const std::uint8_t* p) {
    bool Gut = p[0] == RcxKopf && p[3] == RcxSetMessage && Komplement(p[1], p[2]) && Komplement(p[3], p[4]) &&
               Komplement(p[5], p[6]);
    // The last pair counts only in strict mode; tolerant mode accepts a packet whatever its final
    // two bytes are.
    if (Einstellungen.NurMit55) Gut = Gut && Komplement(p[7], p[8]);
    return Gut;
}

void Bit(std::uint8_t m, int Nummer) { ZeichenSchreiben(static_cast<char>('0' + ((m >> Nummer) & 1))); }

void SlaveZeile(std::uint8_t m) {
    TextAttribut = Farbe ? 0x0D : 0x0F;
    TextSchreiben("Message from Slave: $");
    TextSchreiben(HexZahl(m, 2));
    TextSchreiben(" -> Sensor S1 = ");
    Bit(m, 0);
    TextSchreiben(", S2 = ");
    Bit(m, 1);
    TextSchreiben(", S3 = ");
    Bit(m, 2);
    TextSchreiben(".");
    ZeileBeenden();
    TextAttribut = Normal;
}

// Bits 5-6 pick the motor, 3-4 the mode, 0-2 the speed: B7 gives motor A, Fwd, speed 7.
void MasterZeile(std::uint8_t m) {
    static const char* const Motor[4] = {"ABC ", "A   ", " B  ", "  C "};
    static const char* const Modus[4] = {" Off,  ", "Float, ", " Fwd,  ", " Rev,  "};
    TextAttribut = Farbe ? 0x0A : 0x0F;
    TextSchreiben("Message from Master: $");
    TextSchreiben(HexZahl(m, 2));
    TextSchreiben(" -> Motor ");
    TextSchreiben(Motor[(m & 0x60) >> 5]);
    TextSchreiben(Modus[(m & 0x18) >> 3]);
    TextSchreiben("Geschwindigkeit = ");
    ZeichenSchreiben(static_cast<char>('0' + (m & 0x07)));
    TextSchreiben(".");
    ZeileBeenden();
    TextAttribut = Normal;
}

void MeldungsZeile(const char* Anfang, std::uint8_t m) {
    TextSchreiben(Anfang);
    TextSchreiben(HexZahl(m, 2));
    TextSchreiben(" !");
    ZeileBeenden();
}

}  // namespace

Messageart SetMessageArt(const std::uint8_t* Paket) {
    const std::uint8_t m = Paket[5];
    if (!PaketGueltig(Paket)) return Messageart::Fehler;
    // The top five bits must be 00001, so 08 to 0F are slave messages and the low three bits stay
    // free for the sensors.
    if ((m & 0xF8) == 0x08) return Messageart::Slave;
    if (m & 0x80) return Messageart::Master;
    return Messageart::Unbekannt;
}

void SetMessageZeile(const std::uint8_t* Paket) {
    const std::uint8_t m = Paket[5];
    switch (SetMessageArt(Paket)) {
        case Messageart::Fehler: MeldungsZeile("Fehler in Message $", m); break;
        case Messageart::Slave: SlaveZeile(m); break;
        case Messageart::Master: MasterZeile(m); break;
        case Messageart::Unbekannt: MeldungsZeile("Unbekannte Message: $", m); break;
    }
}

void RahmenSchritt(std::uint8_t Zeichen) {
    MessageRahmen[RahmenIndex] = Zeichen;
    // The byte just stored was the ninth; resetting the index here keeps the next write inside the
    // buffer.
    if (RahmenIndex > 7) {
        SetMessageZeile(MessageRahmen);
        RahmenIndex = 0;
        return;
    }
    if (!Einstellungen.NurMit55) {
        if (RahmenIndex == 0 && KopfErgaenzen(Zeichen, MessageRahmen)) {
            RahmenIndex = 2;
            return;
        }
        // The byte moves to position 0 and falls through to the last test, so in 55 FF 55 the
        // third byte opens a new packet at once.
        if (RahmenIndex == 2 && Zeichen != 0x00) {
            RahmenIndex = 0;
            MessageRahmen[0] = Zeichen;
        }
    }
    // At position 0 only a header byte advances; anything else is overwritten by the next byte.
    if (RahmenIndex > 0 || Zeichen == RcxKopf) ++RahmenIndex;
}
