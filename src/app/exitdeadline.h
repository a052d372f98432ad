#pragma once

#include <chrono>

// Bounds what is left of the process once the event loop has ended. Qt's
// teardown waits for its name-lookup threads, and a lookup stuck on a name
// server that never answers holds them for the resolver's full retry time,
// many seconds past what a service manager grants before it kills. After the
// deadline the process ends at once with the given status; a teardown that
// finishes sooner is not affected.
void startExitDeadline(int status, std::chrono::milliseconds deadline);
