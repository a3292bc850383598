// The environment built for a child, the same way everywhere.
#include "platform/environment.h"

#include <algorithm>
#include <cctype>

namespace nerb::platform {
namespace {

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// Sizes are compared first because std::equal reads as many characters of `b` as `a` has. Where
// case is ignored, "Path" and "PATH" are one name.
bool same_name(const std::string& a, const std::string& b) {
  if (!kNamesIgnoreCase) return a == b;
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // toupper is undefined for negative values, which a plain char of 0x80 or above may be.
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

void erase_named(std::vector<EnvVar>& vars, const std::string& name) {
  std::erase_if(vars, [&](const EnvVar& var) { return same_name(var.name, name); });
}

}  // namespace

std::vector<EnvVar> build_child_environment(const std::vector<EnvVar>& base,
                                            const std::vector<EnvVar>& overrides,
                                            const std::vector<std::string>& removals) {
  std::vector<EnvVar> vars = base;
  // Erasing before appending lets the last override of a name win: A=1 then A=2 leaves only A=2,
  // at the end of the list.
  for (const EnvVar& override_var : overrides) {
    erase_named(vars, override_var.name);
    vars.push_back(override_var);
  }
  // Done last, so a name both overridden and removed ends up absent.
  for (const std::string& name : removals) erase_named(vars, name);
  return vars;
}

}  // namespace nerb::platform
