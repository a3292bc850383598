// A first difference in plain words: what of the expected text the tool's text lost or added.
#pragma once

#include <string>

#include "report/text_difference.h"

namespace nerb::report {

// "empty: the tool's text is empty; ..." when it is; "added: ... but for one line more, line
// 81 of the tool's text: ..." or "lost: ... but for one line, ..." when one whole line is the
// difference; else "lost: the tool's text stops at line 2, column 1 of the expected text, after 12
// of its 7622 bytes; the other 7610 are missing", or what the tool added past the expected text's
// end, or where the two part when both go on.
std::string difference_words(const TextDifference& difference);

}  // namespace nerb::report
