#include "Events.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <utility>

TShowExceptionFunction ApplicationShowException = nullptr;

namespace {

int dialogCount = 0;

// Handlers running now, one inside another: a handler that shows a modal box
// or dialog is still running while the box's own loop delivers events.
int running = 0;
std::deque<std::function<void()>> betweenHandlers;
bool betweenScheduled = false;

void RunBetweenHandlers();

void ScheduleBetweenHandlers() {
  if (betweenScheduled || betweenHandlers.empty() || !QCoreApplication::instance()) return;
  betweenScheduled = true;
  QTimer::singleShot(0, QCoreApplication::instance(), [] {
    betweenScheduled = false;
    RunBetweenHandlers();
  });
}

// A job runs only when no handler is running beneath it. Every handler runs
// through Dispatch, and every modal box and dialog is opened by a handler, so
// this also means that no box is up, nor one just closed whose command has
// not yet finished (its remaining steps still work on what the box asked
// about). The check is made when the job would run, not when it was posted:
// a timer fires inside a box's loop too. A job that must wait is run again
// once the outermost handler has returned.
void RunBetweenHandlers() {
  if (running > 0 || betweenHandlers.empty()) return;
  const std::function<void()> job = std::move(betweenHandlers.front());
  betweenHandlers.pop_front();
  Dispatch(job);
}

void ShowError(const Exception& e) {
  if (ApplicationShowException)
    ApplicationShowException(e);
  else
    std::fprintf(stderr, "%s\n", e.Message.c_str());
}

}  // namespace

void Dispatch(const std::function<void()>& handler) noexcept {
  struct TRunning {
    TRunning() { ++running; }
    ~TRunning() {
      if (--running == 0) ScheduleBetweenHandlers();
    }
    TRunning(const TRunning&) = delete;
    TRunning& operator=(const TRunning&) = delete;
  } inHandler;
  try {
    try {
      handler();
    } catch (const Exception& e) {
      ShowError(e);
    } catch (const std::exception& e) {
      ShowError(Exception(e.what()));
    } catch (...) {
      ShowError(Exception("予期しないエラーが発生しました"));
    }
  } catch (...) {
    // The error display itself failed (no memory): nothing more can be shown.
  }
}

void PostBetweenHandlers(std::function<void()> job) {
  betweenHandlers.push_back(std::move(job));
  ScheduleBetweenHandlers();
}

int DialogCount() { return dialogCount; }
void CountDialog() { ++dialogCount; }
