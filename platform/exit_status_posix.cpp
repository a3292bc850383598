/*
 * Words an exit status for people: a nonzero signal comes first, by number and name, and otherwise
 * the exit code is given.
 */
#include <signal.h>

#include <string>

#include "platform/process.h"

namespace nerb::platform {
namespace {

std::string signal_name(int signal) {
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    // A signal not listed is named by its number, so 64 reads "signal: 64 (signal 64)" in
    // describe().
    default:
      return "signal " + std::to_string(signal);
  }
}

}  // namespace

std::string ExitStatus::describe() const {
  if (signal != 0) return "signal: " + std::to_string(signal) + " (" + signal_name(signal) + ")";
  return "exit code: " + std::to_string(code);
}

}  // namespace nerb::platform
