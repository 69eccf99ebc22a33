#pragma once

#include <functional>

class QThread;

// Ends `thread`, which runs the calls of a reader on a connection of its own (the grid's notes and
// pictures, the pages read ahead) and has been asked to close that connection and quit. A read
// that waits on a server that no longer answers would hold the closing program: after a short
// wait the connection is cut with `cut` (safe from another thread), and the read ends at once. A
// connect to a host that does not answer cannot be cut: the thread is then left to end by itself,
// counted among the calls left behind, and frees itself.
void EndReaderThread(QThread* thread, const std::function<void()>& cut);
