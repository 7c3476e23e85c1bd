// The queue's messages on their way out. A message is kept as a row of
// QvAPIJobDetails (service "PushToRMQ", status "Queued") written on the
// call's connection, inside the transaction of the work it is about when one
// is open, so that it is committed or rolled back with that work and a
// restart keeps it. After the commit a sender thread of the process posts
// it, off the call's path, within the project's time-out of outside calls;
// a message that could not be delivered is posted again later ("Retry
// <n>"), until it is delivered ("Success") or has had its last attempt
// ("Fail"). Each post is claimed first in the row ("Sending <n>", its
// `endtime` when the claim ends), so that of the processes serving a
// project only one posts it at a time; a claim that has ended unrecorded (its
// process died) is taken over. Every post of a message carries the same id
// (the header X-Message-Id, beside the unchanged body), by which a peer
// knows a message it has seen. The messages the sender holds are bounded in
// rows and bytes; a message over the bound is not kept ("Fail", and a line
// in the host's log). Messages a stopped process left are taken up by the
// first message of their project after the start. Safe across threads.
#pragma once

#include <cstddef>
#include <string>

namespace qv {

class TDBManager;

// The bounds of the sender's messages (all projects together), and how
// often a message is tried.
inline constexpr size_t kQueueMostMessages = 10000;
inline constexpr size_t kQueueMostBytes = 64u << 20;
inline constexpr int kQueueMostAttempts = 30;

// Keeps the message `text` for `url` under the request id `reqId` and hands
// it to the sender when the current transaction of `dbm` commits (at once
// without one); a rollback drops it. Answers false, with the reason traced
// and logged, when it is refused by the bound. Never raises.
bool QueueMessage(TDBManager& dbm, const std::string& reqId, const std::string& url, const std::string& text);

// Waits until every message handed over so far has had the attempt that was
// due (tests; a time-out, not a hang, when a peer holds). Never raises.
void FlushQueueMessages();
// Replaces the bounds above (tests, to reach them with a few messages).
void SetQueueBounds(size_t mostMessages, size_t mostBytes);
// Ends the sender thread; messages not yet delivered stay kept in their
// projects. Never raises.
void StopQueueSender();

}  // namespace qv
