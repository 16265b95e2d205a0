// Who this program is to the library: its name, its help file, and the
// places its open dialog offers. The entry point sets it first thing.
#pragma once

#include "Identity.h"

const TProgramIdentity& EditorIdentity();
