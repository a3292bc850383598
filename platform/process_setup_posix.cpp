#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/child_descriptors_posix.h"
#include "platform/footprint.h"
#include "platform/process.h"
#include "platform/scope_hold.h"
#include "platform/spawn_posix.h"

namespace nerb::platform {

void native::ensure_prepared() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int fd = 0; fd <= 2; ++fd) {
      if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
        // open() returns the lowest free descriptor, which is this one.
        const int opened = ::open("/dev/null", O_RDWR);
        if (opened != fd && opened >= 0) ::close(opened);
      }
    }
    ::signal(SIGPIPE, SIG_IGN);
    // A parent that left SIGCHLD ignored would have every ended child reaped by the system
    // at once, and no wait could then tell how a child ended.
    ::signal(SIGCHLD, SIG_DFL);
    prepare_descriptors_for_children();
  });
}

void prepare_process() {
  native::limit_footprint();  // before the first thread
  native::ensure_prepared();
  native::adopt_orphans();
}

}  // namespace nerb::platform
