// The traffic monitor's entry points, which the main loop and the ways out
// call.
//
// Principles of operation: the main loop calls `MessageAuswerten` once a
// turn; it takes at most one received byte and hands it to the view shown
// (AnsichtTabelle.h): the hex view with decoding off, the decoding view with
// it on. `LeerlaufUmbruch`, run right after every `MessageAuswerten`, is the
// shown view's idle check. `MonitorEnde`, run by every way out of the
// program, lets the decoding view show what it holds open, even while the
// hex view is shown: its bytes stay with it till then.
#pragma once

void MessageAuswerten();
void LeerlaufUmbruch();
void MonitorEnde();
