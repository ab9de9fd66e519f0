// The program's entry on the host: the platform sets up the emulated PC and
// the terminal, then runs the main body on it.
#include "platform/host/HostMain.h"
#include "shell/Einstellungen.h"
#include "shell/Hauptprogramm.h"

int main(int argc, char** argv) {
    platform::runProgram(argc, argv, Hauptprogramm, std::span<const std::int32_t>(BaudTabelle + 1, BaudAnzahl));
}
