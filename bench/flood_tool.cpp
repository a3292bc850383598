// The flooding tool of the big_output benchmark. Invoked as `<tool> stop --all`, it writes
// FLOOD_MIB MiB (default 64) to standard output and as much to standard error, interleaved in
// 64 KiB chunks of 'x', then `STOPPED:all` and a line feed on standard error, and exits 0.
// With FLOOD_NO_TAG set to anything but "" or "0" the tag is left out, so a check that looks
// for it fails and its message carries the whole of standard error. Any other command line:
// exits 0 and writes nothing. The sizes come from the environment because the suite starts
// the tool with arguments of its own and hands its environment down.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr std::size_t kChunk = 64 * 1024;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool flag_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' && std::string_view(value) != "0";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string_view(argv[1]) != "stop" || std::string_view(argv[2]) != "--all") {
    return 0;
  }
  long mib = 64;
  if (const char* text = std::getenv("FLOOD_MIB"); text != nullptr && *text != '\0') {
    char* end = nullptr;
    mib = std::strtol(text, &end, 10);
    if (*end != '\0' || mib < 0) return 2;
  }
  static std::array<char, kChunk> chunk;
  std::memset(chunk.data(), 'x', chunk.size());
  const long chunks = mib * static_cast<long>((1024 * 1024) / kChunk);
  for (long i = 0; i < chunks; ++i) {
    if (!write_all(STDOUT_FILENO, chunk.data(), chunk.size())) return 3;
    if (!write_all(STDERR_FILENO, chunk.data(), chunk.size())) return 3;
  }
  if (!flag_set("FLOOD_NO_TAG")) {
    constexpr std::string_view kTag = "STOPPED:all\n";
    if (!write_all(STDERR_FILENO, kTag.data(), kTag.size())) return 3;
  }
  return 0;
}
