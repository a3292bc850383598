// Putting one message into a perch's inbox.
#pragma once

#include <string_view>

#include "tool/store.h"

namespace nerb::tool {

// Stores the message durably in `target`'s inbox, remembers `sender` as one `target` may reply
// to, then wakes `target`'s receiver unless the message is deferred. The caller has checked
// that `target` exists.
void post_message(const Store& store, std::string_view target, std::string_view sender,
                  std::string_view body, bool deferred);

}  // namespace nerb::tool
