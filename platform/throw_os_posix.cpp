/*
 * Builds the OsError for a failed POSIX call from its errno value; error 2 ends in "(os error 2)".
 */
#include <string>
#include <system_error>

#include "platform/throw_os.h"

namespace nerb::platform::native {

void throw_os(const std::string& what, long error) {
  const int code = static_cast<int>(error);
  throw OsError(what + ": " + std::system_category().message(code) + " (os error " +
                std::to_string(code) + ")");
}

}  // namespace nerb::platform::native
