/*
 * Runs event handlers behind a barrier that turns whatever they throw into an error display, and
 * keeps the count of dialogs opened.
 */
#include "Events.h"

#include <cstdio>

TShowExceptionFunction ApplicationShowException = nullptr;

namespace {

int dialogCount = 0;

void ShowError(const Exception& e) {
  if (ApplicationShowException)
    ApplicationShowException(e);
  else
    std::fprintf(stderr, "%s\n", e.Message.c_str());
}

}  // namespace

void Dispatch(const std::function<void()>& handler) noexcept {
  try {
    // The inner try sorts the exceptions; the outer one stops what the display itself throws,
    // which would end the program in a noexcept function.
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

int DialogCount() { return dialogCount; }
void CountDialog() { ++dialogCount; }
