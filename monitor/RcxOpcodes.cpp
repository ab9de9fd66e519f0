#include "monitor/RcxOpcodes.h"

#include <cstdio>

#include "monitor/RcxGrundlagen.h"
#include "monitor/ProtokollZeilen.h"

namespace {
constexpr std::uint8_t Umschaltbit = 0x08;

struct Zeile {
    std::uint8_t Opcode;
    OpcodeEintrag Eintrag;
};

// Under the first toggle form of each command; -1 replies take their length
// from the request (AntwortLaenge).
const Zeile OpcodeTabelle[] = {
    {0x10, {"Alive", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0x12, {"Get value", 2, 2, Art::Wert, Ergebnis::Wert}},
    {0x13, {"Set motor power", 3, 0, Art::Leistung, Ergebnis::Nichts}},
    {0x14, {"Set variable", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0x15, {"Get versions", 5, 8, Art::Schluessel, Ergebnis::Versionen}},
    {0x20, {"Get memory map", 0, 188, Art::Keine, Ergebnis::Speicherkarte}},
    {0x21, {"Set motor on/off", 1, 0, Art::MotorAn, Ergebnis::Nichts}},
    {0x22, {"Set time", 2, 0, Art::Uhrzeit, Ergebnis::Nichts}},
    {0x23, {"Play tone", 3, 0, Art::Ton, Ergebnis::Nichts}},
    {0x24, {"Add to variable", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0x25, {"Start task download", 5, 1, Art::TaskLaden, Ergebnis::Status}},
    {0x30, {"Get battery power", 0, 2, Art::Keine, Ergebnis::Batterie}},
    {0x31, {"Set transmitter range", 1, 0, Art::Reichweite, Ergebnis::Nichts}},
    {0x32, {"Set sensor type", 2, 0, Art::SensorTyp, Ergebnis::Nichts}},
    {0x33, {"Set display", 3, 0, Art::Anzeige, Ergebnis::Nichts}},
    {0x34, {"Subtract from variable", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0x35, {"Start subroutine download", 5, 1, Art::UnterLaden, Ergebnis::Status}},
    {0x40, {"Delete all tasks", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0x42, {"Set sensor mode", 2, 0, Art::SensorModus, Ergebnis::Nichts}},
    {0x43, {"Wait", 3, 0, Art::Warten, Ergebnis::Nichts}},
    {0x44, {"Divide variable", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0x45, {"Transfer data", 5, 1, Art::Block, Ergebnis::Status}},
    {0x50, {"Stop all tasks", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0x51, {"Play sound", 1, 0, Art::Klang, Ergebnis::Nichts}},
    {0x52, {"Set datalog size", 2, 0, Art::Eintraege, Ergebnis::Nichts}},
    {0x54, {"Multiply variable", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0x60, {"Power off", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0x61, {"Delete task", 1, 0, Art::Task, Ergebnis::Nichts}},
    {0x62, {"Datalog next", 2, 0, Art::Protokollwert, Ergebnis::Nichts}},
    {0x64, {"Sign variable", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0x65, {"Delete firmware", 5, 0, Art::Schluessel, Ergebnis::Nichts}},
    {0x70, {"Delete all subroutines", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0x71, {"Start task", 1, 0, Art::Task, Ergebnis::Nichts}},
    {0x74, {"Absolute value", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0x75, {"Start firmware download", 5, 1, Art::FirmwareLaden, Ergebnis::Status}},
    {0x81, {"Stop task", 1, 0, Art::Task, Ergebnis::Nichts}},
    {0x84, {"AND variable", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0x90, {"Clear message", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0x91, {"Set program number", 1, 0, Art::Programm, Ergebnis::Nichts}},
    {0x94, {"OR variable", 4, 0, Art::Variable, Ergebnis::Nichts}},
    {0xA1, {"Clear timer", 1, 0, Art::Zeitgeber, Ergebnis::Nichts}},
    {0xA4, {"Upload datalog", 4, -1, Art::Protokolllesen, Ergebnis::Protokoll}},
    {0xA5, {"Unlock firmware", 5, 25, Art::Schluessel, Ergebnis::Text}},
    {0xB1, {"Set power-down delay", 1, 0, Art::Abschaltung, Ergebnis::Nichts}},
    {0xC1, {"Delete subroutine", 1, 0, Art::Unterprogramm, Ergebnis::Nichts}},
    {0xD1, {"Clear sensor value", 1, 0, Art::Sensor, Ergebnis::Nichts}},
    {0xD2, {"Remote", 2, -2, Art::Fernbedienung, Ergebnis::Nichts}},
    {0xE1, {"Set motor direction", 1, 0, Art::Richtung, Ergebnis::Nichts}},
    {0xF7, {"Set message", 1, -2, Art::Nachricht, Ergebnis::Nichts}},
    // Added by the RCX 2.0 firmware.
    {0x02, {"Play tone from variable", 2, 0, Art::Hex, Ergebnis::Nichts}},
    {0x03, {"Trigger events", 3, 0, Art::Hex, Ergebnis::Nichts}},
    {0x04, {"Calibrate event", 4, 0, Art::Hex, Ergebnis::Nichts}},
    {0x05, {"Set source value", 5, 0, Art::Hex, Ergebnis::Nichts}},
    {0x06, {"Clear all events", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0x63, {"Poll memory", 3, -1, Art::Hex, Ergebnis::Bytes}},
    {0x67, {"Set global output mode", 1, 0, Art::MotorAn, Ergebnis::Nichts}},
    {0x77, {"Set global direction", 1, 0, Art::Richtung, Ergebnis::Nichts}},
    {0x80, {"Clear sound", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0x93, {"Set event", 3, 0, Art::Hex, Ergebnis::Nichts}},
    {0x97, {"Increment counter", 1, 0, Art::Zaehler, Ergebnis::Nichts}},
    {0xA3, {"Set maximum power", 3, 0, Art::Leistung, Ergebnis::Nichts}},
    {0xA7, {"Decrement counter", 1, 0, Art::Zaehler, Ergebnis::Nichts}},
    {0xB7, {"Clear counter", 1, 0, Art::Zaehler, Ergebnis::Nichts}},
    {0xC2, {"Send UART data", 2, 0, Art::Hex, Ergebnis::Nichts}},
    {0xD0, {"Mute sound", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0xD7, {"Set task priority", 1, 0, Art::Hex, Ergebnis::Nichts}},
    {0xE0, {"Unmute sound", 0, 0, Art::Keine, Ergebnis::Nichts}},
    {0xE5, {"Set user display", 5, 0, Art::Hex, Ergebnis::Nichts}},
};

// Source types (the "source" byte), as far as an RCX has them.
const char* const Quellen[] = {"variable",      "timer",          "constant",     "motor status",
                               "random",        "tacho count",    "tacho speed",  "motor current",
                               "program number", "sensor value",  "sensor type",  "sensor mode",
                               "sensor raw",    "sensor boolean", "watch",        "message",
                               "AGC",           "global motor status"};
const char* const Sensortypen[] = {"raw", "touch", "temperature", "light", "rotation"};
const char* const Sensormodi[] = {"raw", "boolean", "edge count", "pulse count", "percent", "Celsius", "Fahrenheit",
                                  "angle"};
const char* const Klaenge[] = {"click", "double beep", "downward sweep", "upward sweep", "low buzz",
                               "fast upward sweep"};
const char* const Anzeigen[] = {"watch", "sensor 1", "sensor 2", "sensor 3", "output A", "output B", "output C",
                                "user value"};

int Kurz(const std::uint8_t* d) { return d[0] | d[1] << 8; }                          // short LE
int KurzVorzeichen(const std::uint8_t* d) { return static_cast<std::int16_t>(Kurz(d)); }
int KurzBe(const std::uint8_t* d) { return d[0] << 8 | d[1]; }                        // short BE

std::string Zahl(int Wert) { return std::to_string(Wert); }

std::string Quelle(std::uint8_t Typ, int Argument) {
    if (Typ == 2) return "constant " + Zahl(Argument);
    const std::string Name = Typ < sizeof Quellen / sizeof *Quellen ? Quellen[Typ] : "source " + Zahl(Typ);
    return Name + " " + Zahl(Argument);
}

std::string Motoren(std::uint8_t Maske) {
    std::string Text;
    for (int i = 0; i < 3; ++i)
        if (Maske & (1 << i)) Text += std::string(Text.empty() ? "" : " ") + static_cast<char>('A' + i);
    return Text.empty() ? "no motor" : Text;
}

std::string Leistung(const std::uint8_t* d) {
    const std::string Wie = d[1] == 2 ? "power " + Zahl(d[2]) : "power from " + Quelle(d[1], d[2]);
    return Motoren(d[0]) + ", " + Wie;
}

std::string Schalter(std::uint8_t Code, const char* const Worte[3]) {
    const int Modus = Code >> 6;
    return Motoren(Code & 0x07) + " " + (Modus < 3 ? Worte[Modus] : "mode " + HexZahl(Code, 2));
}

std::string Knoepfe(const std::uint8_t* d) {
    static const char* const Erste[8] = {"Motor C rev", "Program 1", "Program 2", "Program 3",
                                         "Program 4",   "Program 5", "Stop",      "Sound"};
    static const char* const Zweite[8] = {"Message 1",   "Message 2",   "Message 3",  "Motor A fwd",
                                          "Motor B fwd", "Motor C fwd", "Motor A rev", "Motor B rev"};
    std::string Text;
    for (int i = 0; i < 8; ++i)
        if (d[0] & (1 << i)) Text += std::string(Text.empty() ? "" : ", ") + Erste[i];
    for (int i = 0; i < 8; ++i)
        if (d[1] & (1 << i)) Text += std::string(Text.empty() ? "" : ", ") + Zweite[i];
    return Text.empty() ? "all buttons released" : Text;
}

std::string Benannt(int Wert, const char* const* Namen, int Anzahl, const char* Sonst) {
    return Wert >= 0 && Wert < Anzahl ? Namen[Wert] : std::string(Sonst) + " " + Zahl(Wert);
}

std::string Block(const std::uint8_t* d, int Laenge) {
    // Index, length, the data, and the block's own checksum last.
    const int Index = Kurz(d), Bytes = Kurz(d + 2);
    std::string Text = "block " + Zahl(Index) + (Index == 0 ? " (last)" : "") + ", " + Zahl(Bytes) + " bytes";
    if (Laenge > 5) Text += ": " + HexFolge(d + 4, Laenge - 5, 24);
    return Text;
}

std::string Argumente(Art Wie, const std::uint8_t* d, int n) {
    static const char* const AnAus[3] = {"float", "off", "on"};
    static const char* const Richtungen[3] = {"reverse", "flip", "forward"};
    switch (Wie) {
        case Art::Keine: return "";
        case Art::Wert:
        case Art::Protokollwert: return Quelle(d[0], d[1]);
        case Art::Leistung: return Leistung(d);
        case Art::Variable: return "variable " + Zahl(d[0]) + ", " + Quelle(d[1], KurzVorzeichen(d + 2));
        case Art::Schluessel: return "key " + HexFolge(d, n, 40);
        case Art::MotorAn: return Schalter(d[0], AnAus);
        case Art::Richtung: return Schalter(d[0], Richtungen);
        case Art::Uhrzeit: return Zahl(d[0]) + ":" + (d[1] < 10 ? "0" : "") + Zahl(d[1]);
        case Art::Ton: return Zahl(Kurz(d)) + " Hz, " + Zahl(d[2] * 10) + " ms";
        case Art::TaskLaden: return "task " + Zahl(Kurz(d + 1)) + ", " + Zahl(Kurz(d + 3)) + " bytes";
        case Art::UnterLaden: return "subroutine " + Zahl(Kurz(d + 1)) + ", " + Zahl(Kurz(d + 3)) + " bytes";
        case Art::Reichweite: return d[0] == 0 ? "short range" : d[0] == 1 ? "long range" : "range " + Zahl(d[0]);
        case Art::SensorTyp: return "sensor " + Zahl(d[0] + 1) + ", " + Benannt(d[1], Sensortypen, 5, "type");
        case Art::Anzeige:
            return d[0] == 2 ? Benannt(Kurz(d + 1), Anzeigen, 8, "mode") : "from " + Quelle(d[0], Kurz(d + 1));
        case Art::SensorModus:
            return "sensor " + Zahl(d[0] + 1) + ", " + Sensormodi[d[1] >> 5] + ", slope " + Zahl(d[1] & 0x1F);
        case Art::Warten: return Quelle(d[0], Kurz(d + 1)) + (d[0] == 2 ? " (10 ms ticks)" : "");
        case Art::Block: return Block(d, n);
        case Art::Klang: return Benannt(d[0], Klaenge, 6, "sound");
        case Art::Eintraege: return Zahl(Kurz(d)) + " entries";
        case Art::Task: return "task " + Zahl(d[0]);
        case Art::FirmwareLaden:
            return "address " + HexZahl(Kurz(d), 4) + ", checksum " + HexZahl(Kurz(d + 2), 4);
        case Art::Programm: return "program " + Zahl(d[0] + 1);
        case Art::Zeitgeber: return "timer " + Zahl(d[0]);
        case Art::Protokolllesen: return "entries " + Zahl(Kurz(d)) + " to " + Zahl(Kurz(d) + Kurz(d + 2) - 1);
        case Art::Abschaltung: return d[0] == 0 ? "never" : Zahl(d[0]) + " min";
        case Art::Unterprogramm: return "subroutine " + Zahl(d[0]);
        case Art::Sensor: return "sensor " + Zahl(d[0] + 1);
        case Art::Fernbedienung: return Knoepfe(d);
        case Art::Nachricht: return "message " + Zahl(d[0]);
        case Art::Zaehler: return "counter " + Zahl(d[0]);
        case Art::Hex: break;
    }
    return HexFolge(d, n, 40);
}

std::string Status(std::uint8_t AnfrageOpcode, std::uint8_t Wert) {
    if (Wert == 0) return "ok";
    const std::uint8_t Basis = AnfrageOpcode & ~Umschaltbit;
    if (Basis == 0x25 || Basis == 0x35) {
        if (Wert == 1) return "not enough memory";
        if (Wert == 2) return "number out of range";
    }
    return "status " + HexZahl(Wert, 2);  // what the other codes mean is not sure
}

std::string Volt(int Millivolt) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "battery %d.%02d V", Millivolt / 1000, Millivolt % 1000 / 10);
    return Text;
}

std::string Versionen(const std::uint8_t* d) {
    const auto Version = [](const std::uint8_t* v) { return Zahl(KurzBe(v)) + "." + Zahl(KurzBe(v + 2)); };
    const bool Firmware = KurzBe(d + 4) || KurzBe(d + 6);
    return "ROM " + Version(d) + ", firmware " + (Firmware ? Version(d + 4) : "none");
}
}  // namespace

const OpcodeEintrag* OpcodeSuchen(std::uint8_t Opcode) {
    const std::uint8_t Basis = Opcode & ~Umschaltbit;
    for (const Zeile& z : OpcodeTabelle) {
        // Remote and Set message are used in their one form only.
        const bool EineForm = z.Opcode == RcxFernbedienung || z.Opcode == RcxSetMessage;
        if (EineForm ? z.Opcode == Opcode : z.Opcode == Basis) return &z.Eintrag;
    }
    return nullptr;
}

int AntwortLaenge(std::uint8_t Opcode, const std::uint8_t* Anfrage, int AnfrageLaenge) {
    const OpcodeEintrag* e = OpcodeSuchen(Opcode);
    if (!e) return 0;  // a command the table does not know: a bare reply
    if (e->Antwort == -2) return KeineAntwort;
    if (e->Antwort >= 0) return e->Antwort;
    if (e->Resultat == Ergebnis::Bytes) return AnfrageLaenge >= 3 ? Anfrage[2] : Unbestimmt;  // Poll memory: the count
    return AnfrageLaenge >= 4 ? 3 * Kurz(Anfrage + 2) : Unbestimmt;  // Upload datalog: 3 a entry
}

std::string AnfrageText(const OpcodeEintrag& Eintrag, const std::uint8_t* Daten, int Laenge) {
    if (Laenge < Eintrag.Daten) return HexFolge(Daten, Laenge, 40);
    return Argumente(Eintrag.Argumente, Daten, Laenge);
}

std::string AntwortText(const OpcodeEintrag& Eintrag, std::uint8_t AnfrageOpcode, const std::uint8_t* d,
                        int n) {
    if (n == 0) return "ok";
    switch (Eintrag.Resultat) {
        case Ergebnis::Wert:
            if (n == 2) return "value " + Zahl(KurzVorzeichen(d));
            break;
        case Ergebnis::Versionen:
            if (n == 8) return Versionen(d);
            break;
        case Ergebnis::Speicherkarte: return "memory map, " + Zahl(n) + " bytes";
        case Ergebnis::Status:
            if (n == 1) return Status(AnfrageOpcode, d[0]);
            break;
        case Ergebnis::Batterie:
            if (n == 2) return Volt(Kurz(d));
            break;
        case Ergebnis::Protokoll: return "datalog, " + Zahl(n / 3) + " entries";
        case Ergebnis::Text: {
            std::string Text = "\"";
            for (int i = 0; i < n; ++i) Text += d[i] >= 0x20 && d[i] < 0x7F ? static_cast<char>(d[i]) : '.';
            return Text + "\"";
        }
        default: break;
    }
    return Zahl(n) + " bytes: " + HexFolge(d, n, 40);
}
