// The marker files of the session keys a process issues, and the refusal
// logs of refused keys. A session keeps at
// most kMaxKeyMarkers of this process's markers in its folder: issuing one
// more removes the oldest at once, so a client that never presents the key
// it was answered cannot grow the folder without end (its older keys then
// pass only their grace time). Markers older than the age a call names are
// removed by a sweeper thread, off the request threads. Process-wide; safe
// across threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace qv {

inline constexpr size_t kMaxKeyMarkers = 64;

// Records that the marker `name` (the file name, without folder) was just
// made in `folder` for an issued key; `consumed` names the marker of the
// call's presented key in that folder that went (renamed into `name` or
// removed), "" for none. Past kMaxKeyMarkers of this process's markers in
// the folder, the oldest is removed. With `maxAge` above zero the folder is
// swept of markers older than that: soon when the sweeper does not know it
// yet, again when the oldest marker its last sweep left reaches that age.
// Never raises.
void NoteIssuedKeyMarker(const std::string& folder, const std::string& name, const std::string& consumed,
                         std::chrono::minutes maxAge);

// The path of this process's oldest marker in `folder` when it holds
// kMaxKeyMarkers there, for the caller to rename into the next key's
// marker (a file reused costs less than one made and one removed); it is
// no longer counted. "" while the folder holds fewer. Never raises.
std::string OldestKeyMarkerToReuse(const std::string& folder);

// Removes the marker files of `folder` (32 hexadecimal digits and ".txt")
// last written more than `age` ago, the keys their callers never used; any
// other file stays. Answers how many markers are left and the last-write
// time of the oldest of them. Never raises.
struct TKeyMarkerSweep {
  size_t left = 0;
  std::chrono::system_clock::time_point oldest{};
};
TKeyMarkerSweep RemoveOldKeyFiles(const std::string& folder, std::chrono::minutes age);

// Records that a refusal log ("SesKeyInfo_<session>.txt") was just written
// in `folder`, the session keys' log folder: with `maxAge` above zero the
// sweeper removes that folder's refusal logs older than that, as it does
// markers. Never raises.
void NoteKeyLogWritten(const std::string& folder, std::chrono::minutes maxAge);

// Removes the refusal logs of `folder` last written more than `age` ago;
// any other file stays. Answers as RemoveOldKeyFiles. Never raises.
TKeyMarkerSweep RemoveOldKeyLogs(const std::string& folder, std::chrono::minutes age);

// Stops the sweeper thread and waits for it, forgetting the folders it
// knows (the service's unload). A marker noted afterwards starts it again.
// Never raises.
void StopKeyMarkerSweeper();
// The service libraries of a process share the sweeper: each holds it from
// its start-up, and the last one released (its unload) stops it as
// StopKeyMarkerSweeper does. Never raise.
void HoldKeyMarkerSweeper();
void ReleaseKeyMarkerSweeper();

}  // namespace qv
