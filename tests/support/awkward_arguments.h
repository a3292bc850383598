// Arguments whose quoting is easy to get wrong on a command line, as UTF-8.
#pragma once

#include <string>
#include <vector>

namespace nerb::test {

inline const std::vector<std::string> kAwkwardArguments = {
    "",
    "plain",
    " ",
    "two words",
    "\"",
    "\"\"",
    "say \"hi\"",
    "\\",
    "ends with backslash\\",
    "no space but backslash\\",
    "two trailing\\\\",
    "\\\"",
    "a\\\\\"b",
    "C:\\Program Files\\nerb\\",
    "\\\\server\\share",
    "tab\there",
    "\t",
    "new\nline",
    "trailing space ",
    "%PATH% ^&|<>()",
    "--body=\"x y\" \\\"",
    "\xc3\xbc\xc3\xb1\xc3\xaf \xe2\x82\xac",  // üñï €
    "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",   // 日本語
    "\xf0\x9f\x98\x80 emoji",                 // outside the BMP: a surrogate pair
};

}  // namespace nerb::test
