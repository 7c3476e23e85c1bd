// How a file write that the system refused is told to the client: a full
// disk (or a used-up quota) as a full disk, whichever writer met it. Free
// functions; safe across threads.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

namespace qv {

// True for a system error code that says the disk or the user's quota is full.
inline bool IsDiskFull(int reason) { return reason == ENOSPC || reason == EDQUOT; }

// "The disk is full: <what> cannot be written" when `reason` says so, else
// `otherwise`. `what` names the file as a client may see it.
inline std::string WriteFailureText(std::string_view what, int reason, std::string otherwise) {
  if (!IsDiskFull(reason)) return otherwise;
  return "The disk is full: " + std::string(what) + " cannot be written";
}

}  // namespace qv
