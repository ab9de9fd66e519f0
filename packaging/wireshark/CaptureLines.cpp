#include "packaging/wireshark/CaptureLines.h"

#include "monitor/AnsichtTabelle.h"
#include "monitor/LeitungFolgen.h"
#include "monitor/ProtokollZeilen.h"
#include "platform/dissector/DissectorPc.h"
#include "serial/SchnittstelleInit.h"
#include "serial/SchnittstellenIsr.h"
#include "shell/Einstellungen.h"
#include "ui/Konsole.h"

namespace rcx {

namespace {
Kind kindOf(const Zeilenbezug& shown) {
    switch (shown.Art) {
        case Zeilenart::Anfrage: return shown.SetMessage ? Kind::Message : Kind::Request;
        case Zeilenart::Antwort: return Kind::Reply;
        case Zeilenart::Beschaedigt: return Kind::Damaged;
        case Zeilenart::Rauschen: return Kind::Noise;
        case Zeilenart::Zusammenfassung: return Kind::Summary;
        case Zeilenart::Inhalt: break;
    }
    return Kind::Content;
}
}  // namespace

void CaptureLines::restart(const Framing& framing) {
    *this = CaptureLines();
    platform::StartSettings start;
    start.decode = 1;
    start.protocol = framing.protocol;
    start.strict = framing.strict ? 1 : 0;
    start.port = framing.port;
    start.baud = framing.baud;
    platform::dissector::setStartSettings(start);
    platform::dissector::setLineSink([this](const std::string& text) { keep(text); });
    KonsoleStarten();
    Voreinstellungen();
    StartwerteUebernehmen();
    SendeBlock = 16;  // the FIFO of the program's UART, a 16550A, by which a pause is measured
    FensterLoeschen();
    FensterSetzen(1, 2, 80, 25);
    firstLine_.push_back(0);  // capture packets count from 1
}

void CaptureLines::keep(const std::string& text) {
    auto [known, added] = numbers_.try_emplace(text, static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.push_back(&known->first);
    Line line{known->second, static_cast<std::uint32_t>(bytes_.size()), 0, kindOf(Gezeigt), Gezeigt.Paket, 0, 0};
    if (Gezeigt.Paket) {
        line.opcode = Gezeigt.Opcode;
        line.request = Gezeigt.Anfrage;
        line.count = static_cast<std::uint16_t>(Gezeigt.Anzahl);
        bytes_.insert(bytes_.end(), Gezeigt.Daten, Gezeigt.Daten + Gezeigt.Anzahl);
    }
    lines_.push_back(line);
}

// Turns of the main loop in which no byte comes, at the clock's time.
void CaptureLines::idleTurns(int turns) {
    while (turns-- > 0) GezeigteAnsicht().Leerlauf();
}

void CaptureLines::feed(std::uint32_t number, std::span<const std::uint8_t> bytes, std::int64_t ns,
                        platform::Sender side) {
    firstLine_.resize(number + 1, static_cast<std::uint32_t>(lines_.size()));  // packets of other ports have none
    lastFed_ = number;
    // The bytes of a capture packet came in one read of the host, and the
    // program takes them at its time; the quiet since the last one is
    // measured up to it: a pause ends what is open.
    platform::dissector::setClock(ns);
    idleTurns(1);
    ZeichenHerkunft = side;
    for (std::uint8_t b : bytes) GezeigteAnsicht().Zeichen(b);
    // The turn of the last byte, and the first quiet one: the quiet begins.
    idleTurns(2);
    firstLine_.push_back(static_cast<std::uint32_t>(lines_.size()));
}

void CaptureLines::finish() {
    finished_ = true;
    endFirst_ = static_cast<std::uint32_t>(lines_.size());
    GezeigteAnsicht().Ende();
}

std::span<const Line> CaptureLines::linesOf(std::uint32_t number) const {
    if (number + 1 >= firstLine_.size()) return {};
    return {lines_.data() + firstLine_[number], lines_.data() + firstLine_[number + 1]};
}

std::span<const Line> CaptureLines::endLinesOf(std::uint32_t number) const {
    if (!finished_ || number != lastFed_) return {};
    return {lines_.data() + endFirst_, lines_.data() + lines_.size()};
}
}  // namespace rcx
