// A registered perch laid out by hand, as the tool keeps one, for checks that start from
// perches the tool did not make.
#pragma once

#include <filesystem>
#include <string_view>

namespace nerb::frame {

// Lays out the perch `id` under `data_root` (QOR_HOME): an empty inbox, an empty ready marker
// and its record, written as the tool writes one: one line of JSON, no white space, no final
// line feed. `state` is "listener" for a normal perch and "working" for a worker, whose id
// by custom ends in "-w1". Bare form on failure.
void write_perch_fixture(const std::filesystem::path& data_root, std::string_view id,
                         std::string_view state, std::string_view session);

}  // namespace nerb::frame
