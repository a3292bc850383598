// The colours a report uses, when it is coloured.
#pragma once

#include <string>
#include <string_view>

namespace nerb::report {

enum class Color { green, red, yellow };

// `text` wrapped in the escape sequences for `color` when `enabled`, else unchanged.
std::string paint(std::string_view text, Color color, bool enabled);

}  // namespace nerb::report
