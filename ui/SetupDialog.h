// The setup dialog for the serial line and the decoding options.
//
// Principles of operation: Alt-S opens it from the main loop. It gates the
// UART interrupt off and unhooks the handler (bytes that arrive meanwhile are
// lost), shows the settings in a pop-up window and lets single keys change a
// working copy of `Einstellungen`. Return takes the copy over, Esc drops it;
// either way the window closes, the output window and cursor come back, the
// UART is programmed anew from `Einstellungen` and the handler hooked again.
#pragma once

void SetupDialog();
