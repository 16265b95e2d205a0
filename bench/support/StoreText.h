// The placement store both store benchmarks read: keys short keys, then the
// editor's key with values values in it.
#pragma once

#include <cstdio>

#include "System.h"

inline String StoreText(int keys, int values) {
  String text = "REGEDIT4\n\n";
  char line[64];
  for (int i = 0; i < keys; ++i) {
    std::snprintf(line, sizeof line, "[K%05d]\n\n", i);
    text += line;
  }
  text += "[SOFTWARE\\VAQ\\KAVRO_E\\UNIT1]\n";
  for (int i = 0; i < values; ++i) {
    std::snprintf(line, sizeof line, "\"V%05d\"=dword:%08x\n", i, static_cast<unsigned>(i) * 2654435761u);
    text += line;
  }
  return text + "\n";
}
