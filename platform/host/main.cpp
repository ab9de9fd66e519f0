// The program's entry on the host: the platform sets up the emulated PC and
// the terminal, then runs the main body on it. The command line chooses
// from the system's own tables: its line rates and its protocol framings.
#include "monitor/AnsichtTabelle.h"
#include "platform/host/HostMain.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"

int main(int argc, char** argv) {
    const std::vector<std::string_view> framings = Protokollwahlen();
    platform::runProgram(argc, argv, Hauptprogramm, {std::span(BaudTabelle + 1, BaudAnzahl), framings});
}
