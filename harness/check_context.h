// What the harness gives the thread that runs one check: the tool under test, the scope
// that holds the check's processes and the transcript that records its runs. A check function takes
// no arguments, so the context is bound to its thread; the check's vocabulary reads it once, when
// the check makes its first resource, and passes it on explicitly from there.
#pragma once

#include <filesystem>

#include "platform/process.h"
#include "report/transcript.h"

namespace nerb::harness {

struct CheckContext {
  std::filesystem::path tool_path;
  platform::ProcessScope* scope = nullptr;   // never null while a check runs
  report::Transcript* transcript = nullptr;  // the check's record of its runs; never null in a run
  // Keep the check's temporary folders when it fails, and note where they are.
  bool keep_on_failure = false;
};

// Binds `context` to the calling thread for the binding's lifetime.
class CheckContextBinding {
 public:
  explicit CheckContextBinding(const CheckContext& context);
  ~CheckContextBinding();
  CheckContextBinding(const CheckContextBinding&) = delete;
  CheckContextBinding& operator=(const CheckContextBinding&) = delete;

 private:
  const CheckContext* previous_;
};

// The context of the check running on this thread; throws std::logic_error outside one.
const CheckContext& current_check_context();

}  // namespace nerb::harness
