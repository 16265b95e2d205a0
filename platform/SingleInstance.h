// One copy of the program at a time, and a second start's file handed to
// the copy that runs (ours: the original only refuses the second start). The
// copy that runs holds a named mutex (Mutex.h), which answers for itself
// while it is held; beside its lock files, in the same private places, it
// listens on a mailbox through which a second start hands over a file and
// learns whether it was taken.
#pragma once

#include <functional>

#include "System.h"

enum class TInstanceClaim {
  First,      // this process is the one copy, for the rest of its life
  Running,    // another copy runs: a file may be handed over to it
  Stuck,      // another copy holds the claim for too long (stopped in the middle of its start)
  Unguarded,  // there is no place for the lock that no other user can reach: run without the check
};

// Claims the program's single instance under the mutex name. As First, the
// mailbox is opened at once, so that a second start that comes while this
// one is still starting finds it; callers wait there until TakeHandOvers.
TInstanceClaim ClaimSingleInstance(const char* name);

// A second start's side: hands file (absolute, as bytes) to the copy that
// holds name, with the desktop's activation token this start was given. True
// when that copy took it; false for a relative name, and when it did not
// answer within five seconds, or did not take it.
bool HandOverToRunningCopy(const char* name, const String& file);
// A second start without a file: asks the copy that holds name to come to
// the front, with the desktop's activation token this start was given. True
// when that copy answered that it did; false as above (a copy that does not
// know this message refuses it).
bool BringRunningCopyForward(const char* name);

// The first copy's side, once the Qt application exists: each second start's
// file is given to take on the window's thread, with its activation token
// (empty when it had none), as it arrives; take's answer (taken or not) goes
// back to that start. An empty path asks only that the window come to the
// front (BringRunningCopyForward). take runs from Qt's frames and must not
// throw.
using THandOverTaker = std::function<bool(const String& path, const String& token)>;
void TakeHandOvers(const THandOverTaker& take);

// Gives up the claim at the program's end, its mutex and mailboxes closed,
// for a process that may not be able to end at once (a thread stuck in the
// kernel keeps every descriptor until it is let go): a new start is the
// first copy at once. Nothing of the hand-over may run afterwards.
void ReleaseSingleInstance();
