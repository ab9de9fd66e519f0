// The protocol view as the tests see it: bytes fed to its framing one by
// one, the pauses of the line, and every line it ends in the output window.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "monitor/AnsichtTabelle.h"
#include "monitor/RcxProtokoll.h"
#include "shell/Einstellungen.h"
#include "tests/Pc.h"
#include "tests/RcxBytes.h"
#include "ui/Konsole.h"

namespace test {

// Every line the console ends in the output window, as plain text.
struct Lines : platform::Teletype {
    std::vector<std::string> lines{""};
    void write(const std::uint8_t* c, int count, std::uint8_t) override {
        lines.back().append(reinterpret_cast<const char*>(c), static_cast<std::size_t>(count));
    }
    void lineEnd() override { lines.emplace_back(); }
    void flush() override {}
};

// How many received bytes a Noise or Damaged line lists.
inline int bytesOf(const std::string& line) {
    if (const auto n = line.rfind(" ... ("); n != std::string::npos) return std::stoi(line.substr(n + 6));
    std::istringstream in(line.substr(line.rfind(": ") + 2));
    int count = 0;
    for (std::string b; in >> b;) ++count;
    return count;
}

struct Protocol : testing::Test, FreshPc {
    Lines printer;
    void SetUp() override {
        pc->machine.setTeletype(&printer);
        KonsoleStarten();
        Voreinstellungen();
        FensterLoeschen();
        FensterSetzen(1, 2, 80, 25);
        AnsichtWaehlen(*Protokollrahmen(1));
    }
    void fresh() {
        printer.lines = {""};
        renew();
        SetUp();
    }
    void feed(const Bytes& bytes) {
        for (std::uint8_t b : bytes) {
            ProtokollSchritt(b);
            ASSERT_LE(ProtokollIndex, ProtokollPlatz);
        }
    }
    // The line falls quiet: turns of the main loop without a byte, until
    // what is open ends.
    void pause() {
        ProtokollLeerlauf();  // the turn of the last byte
        ProtokollLeerlauf();  // the first quiet turn
        pc->advanceMs(100);
        ProtokollLeerlauf();
    }
    std::vector<std::string> shown() const { return {printer.lines.begin(), printer.lines.end() - 1}; }
};

}  // namespace test
