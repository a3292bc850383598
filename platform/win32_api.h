// <windows.h> as the platform layer includes it: lean, and without the min and max macros.
// Windows builds only; never included above the platform layer.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
