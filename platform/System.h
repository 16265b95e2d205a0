// Stand-in for the class library's System unit: its 8-bit string type. On
// Linux a String holds UTF-8 text (file names are plain bytes).
#pragma once

#include <string>

using String = std::string;
