#include "harness/check_context.h"

#include <stdexcept>

namespace nerb::harness {
namespace {
thread_local const CheckContext* t_context = nullptr;
}

CheckContextBinding::CheckContextBinding(const CheckContext& context) : previous_(t_context) {
  t_context = &context;
}

CheckContextBinding::~CheckContextBinding() {
  t_context = previous_;
}

const CheckContext& current_check_context() {
  if (t_context == nullptr) throw std::logic_error("no check is running on this thread");
  return *t_context;
}

}  // namespace nerb::harness
