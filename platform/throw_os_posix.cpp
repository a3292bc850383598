/*
 * Turns an operating system error number into an exception whose text holds the caller's words,
 * the system's message and the number. throw_acquire first asks shortage_of whether the code
 * stands for a resource that ran out, and throws ResourceShortage then.
 */
#include <string>
#include <system_error>

#include "platform/throw_os.h"

namespace nerb::platform::native {

namespace {

std::string described(const std::string& what, int code) {
  return what + ": " + std::system_category().message(code) + " (os error " + std::to_string(code) +
         ")";
}

}  // namespace

void throw_os(const std::string& what, long error) {
  throw OsError(described(what, static_cast<int>(error)));
}

void throw_acquire(const std::string& what, long error) {
  const int code = static_cast<int>(error);
  if (const auto resource = shortage_of(std::error_code(code, std::generic_category()))) {
    throw ResourceShortage(*resource, described(what, code));
  }
  throw OsError(described(what, code));
}

}  // namespace nerb::platform::native
