// The commands of the tool: what the command line hands to each, and the handlers.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tool/environment.h"
#include "tool/store.h"

namespace nerb::tool {

// One parsed command line: operands in order and the flags given (such as "--once").
struct Invocation {
  std::string synopsis;  // for usage errors found by the handler
  std::vector<std::string> operands;
  std::set<std::string, std::less<>> flags;

  bool has(std::string_view flag) const { return flags.find(flag) != flags.end(); }
  std::optional<std::string> operand(std::size_t index) const {
    if (index < operands.size()) return operands[index];
    return std::nullopt;
  }
};

// What a handler works with; the store is made on first use, so commands that need no data
// root (help) never fail for want of a home folder.
class Context {
 public:
  explicit Context(Environment env) : env_(std::move(env)) {}
  const Environment& env() const { return env_; }
  const Store& store() {
    if (!store_) store_.emplace(env_.data_root());
    return *store_;
  }

 private:
  Environment env_;
  std::optional<Store> store_;
};

using Handler = int (*)(const Invocation&, Context&);

// Perch lifecycle.
int run_setup(const Invocation&, Context&);
int run_stop(const Invocation&, Context&);
int run_list(const Invocation&, Context&);
int run_reboot(const Invocation&, Context&);
int run_session_resume(const Invocation&, Context&);
int run_cleanup_session(const Invocation&, Context&);
// Messages.
int run_deliver(const Invocation&, Context&);
int run_send(const Invocation&, Context&);
int run_reply(const Invocation&, Context&);
int run_poll(const Invocation&, Context&);
// Live agents.
int run_live_commune(const Invocation&, Context&);
int run_live_psyche_download(const Invocation&, Context&);
int run_live_signoff(const Invocation&, Context&);

}  // namespace nerb::tool
