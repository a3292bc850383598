// The perch registry as a set of entries, so that a check can tell what a command changed in
// it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace nerb::strict {

// Every entry under the data root's `nerbery`, by its path relative to the data root with
// forward slashes ("nerbery/ID/inbox/": a folder ends in '/'), each with what it holds: a
// file's bytes (a large file's size only), a link's target. An absent registry is empty, like
// an empty one. Bare form when the registry cannot be read.
using RegistrySnapshot = std::map<std::string, std::string>;
RegistrySnapshot snapshot_registry(const std::filesystem::path& data_root);

// Fails in the plain form with `what` + " should change nothing in the perch registry, but "
// and the entries added, removed and changed (each list sorted) unless `after` equals `before`.
void expect_registry_unchanged(const RegistrySnapshot& before, const RegistrySnapshot& after,
                               std::string_view what);

}  // namespace nerb::strict
