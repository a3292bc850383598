// What a run to completion of the tool yields.
#pragma once

#include <cstdint>
#include <string>

#include "platform/utf8_lossy.h"

namespace nerb::frame {

struct CapturedResult {
  std::int32_t exit_code = -1;  // -1 when the platform reports none
  std::string stdout_bytes;
  std::string stderr_bytes;

  std::string decoded_stdout() const { return platform::decode_utf8_lossy(stdout_bytes); }
  std::string decoded_stderr() const { return platform::decode_utf8_lossy(stderr_bytes); }
};

}  // namespace nerb::frame
