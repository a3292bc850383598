// The one error type of the platform layer.
#pragma once

#include <stdexcept>

namespace nerb::platform {

// An operating-system call failed; what() holds the platform's description of it.
class OsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace nerb::platform
