/*
 * Builds check entries that borrow the name's text, which must outlive them; other fields keep
 * defaults.
 */
#include "harness/check_entry.h"

namespace nerb::harness {

CheckEntry make_check(std::string_view name, CheckFn fn, SourceLocation where) {
  CheckEntry entry;
  entry.name = name;
  entry.run = fn;
  entry.position = {where.file_name(), where.line(), where.column()};
  return entry;
}

}  // namespace nerb::harness
