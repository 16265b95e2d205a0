// The user's lock places (ours, no original): each a folder opened and
// checked to be one that no other user can reach, the same for every process
// of the user whatever its environment; none when there is no such place.
// The named mutexes keep their lock files there (Mutex.h), and what the
// holder of a name keeps beside its lock goes there too (SingleInstance.h).
#pragma once

#include <vector>

#include "FileDescriptor.h"

// The places, the home's first, as descriptors of the folders opened.
std::vector<Fd> LockPlaces();
