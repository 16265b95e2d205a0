// Who this program is to the library: its name, its help file, its open
// dialog's look-up helper and memory. The entry point sets it first thing.
#pragma once

#include "Identity.h"

const TProgramIdentity& EditorIdentity();
