// What the harness gives the thread that runs one check.
#pragma once

#include <filesystem>

namespace nerb::frame {

struct CheckContext {
  std::filesystem::path tool_path;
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

}  // namespace nerb::frame
