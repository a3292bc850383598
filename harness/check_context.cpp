/*
 * Keeps the running check's context in a thread-local pointer that a scoped binding sets and puts
 * back, so each thread sees its own.
 */
#include "harness/check_context.h"

#include <chrono>
#include <stdexcept>

namespace nerb::harness {
namespace {
thread_local const CheckContext* t_context = nullptr;
}

CheckContextBinding::CheckContextBinding(const CheckContext& context) : previous_(t_context) {
  // Only the address is kept, so the context must outlive the binding.
  t_context = &context;
  // Offsets in the transcript count from here, the check's start.
  if (context.transcript != nullptr)
    context.transcript->set_origin(std::chrono::steady_clock::now());
}

CheckContextBinding::~CheckContextBinding() {
  t_context = previous_;
}

const CheckContext& current_check_context() {
  if (t_context == nullptr) throw std::logic_error("no check is running on this thread");
  return *t_context;
}

}  // namespace nerb::harness
