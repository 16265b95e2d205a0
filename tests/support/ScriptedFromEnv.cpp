// Linked only into kavro_scripted, the program the process-level tests start:
// with KAVRO_DIALOG_SCRIPT=<file> set, every dialog is answered with its
// default by the scripted stand-in and logged to that file. The shipped
// program has no such switch.
#include <cstdlib>

#include "DialogScript.h"

namespace {

// Runs before main(). The stand-in's registry is a constant-initialised
// pointer, so the order against the layer's own globals does not matter.
// Never destroyed: it must outlive everything that may show a dialog.
const bool installed = [] {
  const char* log = std::getenv("KAVRO_DIALOG_SCRIPT");
  if (!log || !*log) return false;
  auto* script = new TDialogScript;
  script->LogFile = log;
  return true;
}();

}  // namespace
