// The title and menu bar on row 1, and the help window.
//
// Principles of operation: `Titelzeile` clears the screen once at start,
// draws the bar on row 1 and leaves rows 2 to 25 as the output window in which
// the monitor writes. `HilfeAnzeigen` opens the help text in a pop-up window
// over the output, waits for any key (keys typed before the text stands are
// dropped; the key that closes it is dropped too) and puts the screen, the
// output window and the cursor back as they were. While it waits, the
// interrupt handler goes on filling the receive queue.
#pragma once

void Titelzeile();
void HilfeAnzeigen();
