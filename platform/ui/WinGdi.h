// Stand-in for the Windows API's graphics device interface header: the
// device-context handle and the background modes.
#pragma once

struct TDeviceContext;
using HDC = TDeviceContext*;

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
