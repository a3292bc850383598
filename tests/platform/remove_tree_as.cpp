// Removes a tree as another user: `nerb_remove_tree_as UID PATH` gives up root for UID (group
// UID too, no supplementary groups), then calls remove_tree(PATH). A program of its own, so
// that the tests that need it start a fresh process instead of forking one that has threads.
// Exit codes: 0 nothing of the tree is left, 1 some of it is, 2 bad arguments or the user
// could not be taken on.
#include <grp.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string_view>

#include "platform/temp_dir.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nerb_remove_tree_as UID PATH\n");
    return 2;
  }
  const std::string_view text = argv[1];
  unsigned long user = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), user);
  if (error != std::errc{} || end != text.data() + text.size()) {
    std::fprintf(stderr, "nerb_remove_tree_as: '%s' is not a user id\n", argv[1]);
    return 2;
  }
  const auto id = static_cast<uid_t>(user);
  if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(id)) != 0 || ::setuid(id) != 0) {
    std::perror("nerb_remove_tree_as: could not become the user");
    return 2;
  }
  return nerb::platform::remove_tree(argv[2]) ? 0 : 1;
}
