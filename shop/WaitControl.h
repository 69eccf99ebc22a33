#pragma once

#include "data/Waiting.h"

// What the windows do with the waits for the servers: the user's stop, the program's closing, and
// showing a wait that lasts. Every wait of the program can be stopped from any window that shows
// it; the waits themselves belong to the connections and the flows below.

// Whoever shows the waits that last (the session's view, a dialog that tests its servers).
using WaitObserver = Waiting::Observer;

// The stop button, or Esc in a busy window: the waits running now stop.
void StopWaits();
// The program closes: every wait running now and later ends quietly (a commit under way gets a
// while for its answer first).
void CloseWaits();
bool ClosingWaits();
// Whether a window's close must wait for the waits under way: one the user may stop runs, or a
// commit that closing lets finish for a while.
bool WaitsHoldTheClose();
// Waits up to `ms` for the calls left to end on threads of their own; true when none is left.
bool LeftBehindCallsEnd(int ms);
