/*
 * Forwards the windows' wait controls to Waiting; the close is held while either a stoppable or a
 * finishing wait runs.
 */
#include "shop/WaitControl.h"

void StopWaits() {
    Waiting::RequestStop();
}

void CloseWaits() {
    Waiting::BeginClosing();
}

bool ClosingWaits() {
    return Waiting::Closing();
}

bool WaitsHoldTheClose() {
    return Waiting::StoppableWaitRunning() || Waiting::FinishingWaitRunning();
}

bool LeftBehindCallsEnd(int ms) {
    return Waiting::CallsLeftBehindEnd(ms);
}
