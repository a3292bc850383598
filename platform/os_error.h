// The one error type of the platform layer, and the kind of it that a machine's limits give.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace nerb::platform {

// An operating-system call failed; what() holds the platform's description of it.
class OsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a machine or a user's limits may run short of: a thread or a process (both count
// against a process limit), a file descriptor, memory (an address-space limit included).
enum class Resource { processes, descriptors, memory };

// A call failed only because the system would not give a thread, a process, a descriptor or
// memory then: no fault of what was being run, and one that may pass once other work lets
// go of some.
class ResourceShortage : public OsError {
 public:
  ResourceShortage(Resource resource, const std::string& what)
      : OsError(what), resource_(resource) {}
  Resource resource() const noexcept { return resource_; }

 private:
  Resource resource_;
};

// The shortage that `code`, from making a thread, a process, a pipe or an allocation, stands
// for; none for any other error.
inline std::optional<Resource> shortage_of(const std::error_code& code) {
  if (code == std::errc::resource_unavailable_try_again) return Resource::processes;
  if (code == std::errc::too_many_files_open || code == std::errc::too_many_files_open_in_system) {
    return Resource::descriptors;
  }
  if (code == std::errc::not_enough_memory) return Resource::memory;
  return std::nullopt;
}

}  // namespace nerb::platform
