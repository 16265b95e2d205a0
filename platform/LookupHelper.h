// The editor's side of the look-up helper (ours, no original): the program's
// helper executable (its identity's LookupHelper, beside the program's own
// executable), started with posix_spawn for a set of requests
// (LookupProtocol.h), its answers read on the window's thread as they come,
// and the helper ended (SIGKILL) and reaped once they are no longer wanted.
// The helper holds nothing of the editor's: every descriptor but its output
// pipe is closed for it before it starts (its input and errors are
// /dev/null), whatever flags the editor's own descriptors carry.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <vector>

#include "LookupProtocol.h"

class QSocketNotifier;

// Where the helper is, when not beside the program's executable (a test
// program's, which the build puts elsewhere); empty by default.
extern String LookupHelperPath;

struct TLookupRequest {
  String Kind;
  String Text;
};

class TLookupHelper : public QObject {
 public:
  using TAnswered = std::function<void(const TLookupAnswer&)>;
  // Starts the helper; each answer reaches answered on the window's thread
  // (from the event loop, or from Wait). Without a helper (none installed,
  // no process to be had) every request counts as answered, with nothing.
  TLookupHelper(const std::vector<TLookupRequest>& requests, TAnswered answered, QObject* parent = nullptr);
  // Ends the helper, if it still runs.
  ~TLookupHelper() override;
  TLookupHelper(const TLookupHelper&) = delete;
  TLookupHelper& operator=(const TLookupHelper&) = delete;

  // Reads answers, waiting up to `until`, until every request has had its
  // last one (or, with enough, until enough() holds); past `until`, only
  // those already there.
  void Wait(std::chrono::steady_clock::time_point until, const std::function<bool()>& enough = {});
  // Every request has had its last answer (or the helper has ended, or
  // been ended).
  bool Complete() const { return FPending == 0; }
  // Ends the helper (SIGKILL) and reaps it: what it has not answered by now
  // never will be. A helper stuck in the kernel on a share that does not
  // answer dies when the kernel lets it; it is reaped then.
  void End();
  // The process, while it runs (for the tests); 0 when there is none.
  int Pid() const { return FPid; }

 private:
  void Read();

  TAnswered FAnswered;
  std::vector<bool> FDone;
  size_t FPending = 0;
  int FPid = 0;
  int FPipe = -1;
  String FBuffer;
  QSocketNotifier* FNotifier = nullptr;
};
