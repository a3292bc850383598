// The suite's process entry: hands the check table and the command line to the harness.
#include <chrono>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "frame/check_table.h"
#include "harness/exit_status.h"
#include "harness/harness.h"
#include "harness/interrupt_gate.h"
#include "harness/suite_shortage.h"
#include "platform/background_threads.h"
#include "platform/environment.h"
#include "platform/host.h"
#include "platform/interrupt.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace {

// The build hands the tool path over as UTF-8.
std::filesystem::path fixed_tool_path() {
  return nerb::platform::utf8_path(NERB_FIXED_TOOL_PATH);
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts, so that every thread inherits it: an interrupt then reaches
  // only the harness's watcher, never a check's thread.
  nerb::platform::hold_interrupts();
  nerb::platform::prepare_process();
  try {
    // Takes the interrupts held since then from here to the exit: none is lost, whatever the
    // suite is doing when it comes.
    nerb::harness::InterruptGate gate;
    const std::vector<std::string> args = nerb::platform::utf8_arguments(argc, argv);
    // The rerun command the report suggests names the suite as it was invoked.
    const std::string invoked_as = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    int status = nerb::harness::run_harness(
        nerb::frame::check_table(), args, fixed_tool_path(), std::cout, std::cerr, gate,
        nerb::harness::TerminalInfo::detect(), invoked_as, nerb::platform::current_environment());
    // Every process of the checks has been ended, so the threads that read their outputs are
    // at their end too; the process exits only once they are gone.
    nerb::platform::wait_for_background_threads(std::chrono::seconds(5));
    // Whatever is still buffered goes out while an interrupt can still end a blocked write.
    std::cout.flush();
    // One that came at any moment decides the status, also one that came as the gate closed.
    status = nerb::harness::exit_status_after(status, gate.close());
    return status;
  } catch (...) {
    // No thread or no memory for the suite's own work (the interrupt watcher's thread among
    // them): the run loop has ended every check's processes and removed its home on the way.
    const int status = nerb::harness::report_suite_shortage(std::cerr);
    nerb::platform::wait_for_background_threads(std::chrono::seconds(5));
    return status;
  }
}
