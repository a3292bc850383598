// A failure message folded for the text reports when it quotes a long text that a first
// difference already locates: its head and tail, and the lines where the difference lies when
// they are found in between, so that the difference comes into sight. JSON and JUnit keep the
// message whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace nerb::report {

// Messages longer than this are folded when a first difference goes with them.
inline constexpr std::size_t kFoldMessageAbove = 2048;

// The first and last 512 bytes of `message` (never splitting a UTF-8 sequence) with a line that
// counts what was left out; unchanged when not longer than kFoldMessageAbove. Where
// `before` + `after` (the tool's text either side of the first difference) occurs once in the
// part left out, the lines around the difference stay too, between two such counts.
std::string folded_message(std::string_view message, std::string_view before = {},
                           std::string_view after = {});

}  // namespace nerb::report
