// Handles as Windows calls take and give them. Windows builds only; internal to the platform
// layer.
#pragma once

#include <string>

#include "platform/handle.h"
#include "platform/win32_api.h"

namespace nerb::platform::native {

inline HANDLE handle_of(const Handle& handle) {
  return reinterpret_cast<HANDLE>(handle.get());
}

// A null handle, which some calls return for "none", is kept as no handle at all.
inline Handle owned(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Handle();
  return Handle(reinterpret_cast<std::intptr_t>(handle));
}

[[noreturn]] void throw_last(const std::string& what);

}  // namespace nerb::platform::native
