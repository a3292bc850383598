/*
 * Turns the exception being handled into one error line and an exit status, rethrowing it to sort
 * it by type.
 */
#include "harness/suite_shortage.h"

#include <exception>
#include <new>
#include <system_error>

namespace nerb::harness {

int report_suite_shortage(std::ostream& err) noexcept {
  try {
    // Writing to err can itself throw when the stream has exceptions enabled; the outer try keeps
    // that from leaving a noexcept function, which would terminate the process.
    try {
      // Rethrows the caller's current exception; with none being handled, this calls
      // std::terminate.
      throw;
    } catch (const std::bad_alloc&) {
      err << "error: the suite ran out of memory (a limit on its memory or address space, such "
             "as ulimit -v, may be too low); the run was ended\n";
    } catch (const std::system_error& e) {
      // What std::thread throws when the system gives no thread.
      if (e.code() == std::errc::resource_unavailable_try_again) {
        err << "error: the suite could not start a thread of its own: " << e.what()
            << " (a limit on the user's processes or on the suite's memory, such as ulimit -u or "
               "ulimit -v, may be reached); the run was ended\n";
      } else {
        err << "error: the suite could not go on: " << e.what() << "; the run was ended\n";
      }
    } catch (const std::exception& e) {
      err << "error: the suite could not go on: " << e.what() << "; the run was ended\n";
    } catch (...) {
      err << "error: the suite could not go on; the run was ended\n";
    }
    err.flush();
  } catch (...) {
    // Not even the message could be written: the status still says it.
  }
  return kResourceShortageStatus;
}

}  // namespace nerb::harness
