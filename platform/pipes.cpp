#include "platform/pipes.h"

#include <string>

namespace nerb::platform::native {

void throw_woken() {
  throw Woken("the check was stopped while its child's output was still being read");
}

namespace {

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1024 * 1024;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace

void throw_bound_passed(const Sink& sink) {
  std::string what = "the run was ended when its ";
  what += sink.name;
  what += " passed ";
  what += size_text(sink.bytes.bound());
  what += ", the most the suite keeps of one stream (--output-limit)";
  throw BoundPassed(what);
}

}  // namespace nerb::platform::native
