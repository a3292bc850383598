/*
 * Words an exit status as its code alone, without signals.
 */
#include <string>

#include "platform/process.h"

namespace nerb::platform {

std::string ExitStatus::describe() const {
  return "exit code: " + std::to_string(code);
}

}  // namespace nerb::platform
