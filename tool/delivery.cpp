/*
 * Notes the sender, stores the message, then wakes the receiver, in that order, so a woken
 * receiver's scan finds the message.
 */
#include "tool/delivery.h"

#include "tool/spool.h"
#include "tool/wake.h"

namespace nerb::tool {

void post_message(const Store& store, std::string_view target, std::string_view sender,
                  std::string_view body, bool deferred) {
  store.note_sender(target, sender);
  Spool(store.inbox_dir(target)).post(sender, body, deferred);
  if (!deferred) wake_receiver(store, target);
}

}  // namespace nerb::tool
