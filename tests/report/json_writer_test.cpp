// The one JSON writer: commas between members and elements at every depth, keys and strings
// escaped, numbers as the JSON report has always written them.
#include "report/json_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace nerb::report {
namespace {

TEST(JsonWriter, PutsCommasOnlyBetweenMembersAndElements) {
  std::ostringstream out;
  JsonWriter json(out);
  json.begin_object().field("a", 1).key("empty").begin_array().end_array();
  json.key("nested").begin_array().begin_object().field("b", true).end_object();
  json.begin_object().end_object().null().end_array();
  json.strings("names", std::vector<std::string>{"x", "y"}).key("none").null();
  json.key("seconds").seconds(std::chrono::microseconds(12)).end_object();
  EXPECT_EQ(out.str(),
            R"({"a":1,"empty":[],"nested":[{"b":true},{},null],"names":["x","y"],"none":null,)"
            R"("seconds":0.000012})");
}

TEST(JsonWriter, EscapesKeysAndStrings) {
  std::ostringstream out;
  JsonWriter json(out);
  json.begin_object().field("k\"ey", "line\nbreak\x01\xff").field("n", -3).end_object();
  EXPECT_EQ(out.str(), "{\"k\\\"ey\":\"line\\nbreak\\u0001\xEF\xBF\xBD\",\"n\":-3}");
}

// Values written one after another at the top, as a line of its own each in the reports.
TEST(JsonWriter, StartsAfreshForEachLine) {
  std::ostringstream out;
  JsonWriter(out).begin_object().field("a", 1).end_object();
  out << '\n';
  JsonWriter(out).begin_object().field("b", 2).end_object();
  EXPECT_EQ(out.str(), "{\"a\":1}\n{\"b\":2}");
}

}  // namespace
}  // namespace nerb::report
