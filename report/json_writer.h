// The one way the suite writes JSON: objects, arrays, strings and numbers, without spaces,
// in the form the JSON report has always used. Commas are the writer's business.
#pragma once

#include <chrono>
#include <concepts>
#include <cstddef>
#include <ostream>
#include <string_view>
#include <vector>

namespace nerb::report {

class JsonWriter {
 public:
  explicit JsonWriter(std::ostream& out) : out_(out) {}

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  // The key of the next member of the object being written.
  JsonWriter& key(std::string_view name);

  // A string that decodes back to `text` (invalid UTF-8 as U+FFFD), written piece by piece.
  JsonWriter& string(std::string_view text);
  template <std::integral Number>
  JsonWriter& number(Number value) {
    before_value();
    if constexpr (std::same_as<Number, bool>) {
      out_ << (value ? "true" : "false");
    } else {
      out_ << value;
    }
    return *this;
  }
  JsonWriter& boolean(bool value) { return number(value); }
  // Seconds to the microsecond, "0.012".
  JsonWriter& seconds(std::chrono::nanoseconds duration);
  JsonWriter& null();

  // A member in one call: key(name) then the value.
  JsonWriter& field(std::string_view name, std::string_view text) { return key(name).string(text); }
  JsonWriter& field(std::string_view name, const char* text) { return key(name).string(text); }
  template <std::integral Number>
  JsonWriter& field(std::string_view name, Number value) {
    return key(name).number(value);
  }
  // An array of strings.
  template <typename Strings>
  JsonWriter& strings(std::string_view name, const Strings& texts) {
    key(name).begin_array();
    for (const auto& text : texts) string(text);
    return end_array();
  }

 private:
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  void before_value();

  std::ostream& out_;
  std::vector<bool> has_member_;  // one a container open, innermost last
  bool after_key_ = false;
};

}  // namespace nerb::report
