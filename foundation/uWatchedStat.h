// A file's stat answered from the kernel's change notices (inotify) rather
// than the file system, for the small server files a call looks at each
// time (the connections file, the server's properties, session key
// markers). The answer is the one stat gives at the moment of the call:
// each call first takes the notices queued so far (one non-blocking read,
// for every file at once), and a kept answer goes at the first notice that
// may concern it — a change of the file, of its folder's entry for it, or
// of any folder on its path (renamed, removed, recreated, replaced).
// A file that cannot be watched that way is stat'ed every time: a path
// that is not absolute and canonical (a symbolic link on it, or ".."), a
// link itself, a folder on a file system whose changes may come from
// elsewhere (anything but the local ones: network and overlay file
// systems), or when the kernel has no watch left. Process-wide; safe
// across threads.
#pragma once

#include <sys/stat.h>

#include <string>

namespace qv {

// One call's look at the files it stats: the notices are taken at its first
// stat, and its later stats answer as of then, so that a call reads the
// notices once rather than once a file. A change made before the call's
// first stat is seen; one made during the call may be seen only by the
// next. Made per call, used by one thread at a time.
struct TStatRound {
  bool drained = false;
};

// As ::stat(path, &st): 0 with `st` filled, or -1 with errno set (a missing
// file is answered from the notices too). Within `round` when one is given.
// Never raises.
int WatchedStat(const std::string& path, struct stat& st, TStatRound* round = nullptr);

// Makes the folder `path` (and those above it) unless WatchedStat finds it
// there: a folder a call writes into, looked at each call without a stat of
// its own. False when it is not a folder and could not be made. Never raises.
bool FolderMade(const std::string& path, TStatRound* round = nullptr);

// Forgets every kept answer and drops every watch (for tests); the next
// call watches again. Never raises.
void ForgetWatchedStats();

// For tests: how many answers are kept now, and whether `path` is one.
size_t WatchedStatsKept();
bool WatchedStatKept(const std::string& path);
// For tests: how many notices so far were about a watched folder itself or
// an entry leading to something kept, of all the notices read.
size_t WatchedStatNoticesFollowed();

}  // namespace qv
