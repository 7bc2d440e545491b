// What the walker and the snapshots need from whoever runs them (the GUI, the console front
// end or a test): the abort flag, the running count and the out-of-memory alert. The flag
// lives in the engine; the two calls are supplied by each host at link time.
#ifndef KELVOR_LISTING_WALK_HOST_H
#define KELVOR_LISTING_WALK_HOST_H

#include <atomic>

// 1 asks the walker to stop. Set by the front end, cleared by the job before it opens the file.
extern std::atomic<int> g_abortRequested;

// A signed change of the running entry count (WM_LISTING_COUNT to the count receiver).
// Called on the worker thread; must never block on the user-interface thread.
void HostPostCount(int delta);

// One problem that makes the listing incomplete: where (a server path) and why, in one line of
// English (`text`) and as the listing words it (`shown`: the path, then its error line); server
// text in both has its control characters escaped.
void HostListingProblem(const char* text, const char* shown);

// A bare box without caption text or owner ("GlobalAlloc" when memory runs out).
void HostAlert(const char* text);

#endif
