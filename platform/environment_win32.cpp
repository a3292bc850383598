/*
 * Walks the block of zero-terminated strings that Windows hands out, converts each name and value
 * to UTF-8, then frees the block.
 */
#include <string_view>

#include "platform/environment.h"
#include "platform/utf16_win32.h"
#include "platform/win32_api.h"

namespace nerb::platform {

std::vector<EnvVar> current_environment() {
  std::vector<EnvVar> vars;
  wchar_t* const block = ::GetEnvironmentStringsW();
  if (block == nullptr) return vars;
  for (const wchar_t* entry = block; *entry != L'\0';) {
    const std::wstring_view text(entry);
    // Advanced before the entry can be skipped, or `continue` would loop on it forever.
    entry += text.size() + 1;
    // Names may start with '=' (the per-drive current directories, "=C:=C:\...").
    const std::size_t eq = text.find(L'=', 1);
    if (eq == std::wstring_view::npos) continue;
    vars.push_back({win32::to_utf8(text.substr(0, eq)), win32::to_utf8(text.substr(eq + 1))});
  }
  ::FreeEnvironmentStringsW(block);
  return vars;
}

}  // namespace nerb::platform
