#include "platform/utf8_lossy.h"

#include <gtest/gtest.h>

namespace nerb::platform {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

struct DecodeCase {
  const char* label;
  std::string bytes;
  std::string text;
};

class DecodeLossy : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeLossy, ReplacesEachMaximalInvalidSubpart) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(decode_utf8_lossy(c.bytes), c.text);
  EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeLossy,
    ::testing::Values(DecodeCase{"empty", "", ""},
                      DecodeCase{"ascii_and_line_ends", "SENT:recvr\r\n", "SENT:recvr\r\n"},
                      DecodeCase{"valid_multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\xA6",
                                 "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x90\xA6"},
                      DecodeCase{"unicode_standard_example",
                                 "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                                 "a" + R + R + R + "b" + R + "c" + R + R + "d"},
                      DecodeCase{"surrogate", "\xED\xA0\x80", R + R + R},
                      DecodeCase{"overlong_two_bytes", "\xC0\xAF", R + R},
                      DecodeCase{"overlong_three_bytes", "\xE0\x80\xAF", R + R + R},
                      DecodeCase{"past_max_code_point", "\xF4\x90\x80\x80", R + R + R + R},
                      DecodeCase{"truncated_at_end", "ok\xE2\x82", "ok" + R},
                      DecodeCase{"lone_continuation", "\x80", R},
                      DecodeCase{"tag_among_invalid_bytes", "\xFFSENT:recvr\xFE",
                                 R + "SENT:recvr" + R},
                      DecodeCase{"replacement_char_itself_is_valid", R, R}),
    [](const auto& info) { return std::string(info.param.label); });

// ASCII is skipped eight bytes at a time: a fault found anywhere inside or after such a run,
// at every offset from the word's start, must still be found and replaced.
TEST(DecodeLossy, FindsFaultsAtEveryOffsetOfAnAsciiRun) {
  for (std::size_t prefix = 0; prefix <= 17; ++prefix) {
    for (const std::string& fault :
         {std::string("\xFF"), std::string("\xE2\x82"), std::string("\xC3\xA9")}) {
      const std::string ascii(prefix, 'x');
      const std::string bytes = ascii + fault + "tail-of-eleven";
      const bool valid = fault == "\xC3\xA9";
      SCOPED_TRACE(testing::Message() << "prefix " << prefix << ", valid " << valid);
      EXPECT_EQ(is_valid_utf8(bytes), valid);
      EXPECT_EQ(decode_utf8_lossy(bytes), valid ? bytes : ascii + R + "tail-of-eleven");
    }
  }
}

// The reading that escapes rely on: a well-formed sequence is measured whole, anything else
// (a continuation byte, a cut sequence, an overlong, a surrogate, past U+10FFFF) is 0.
TEST(Utf8SequenceLength, MeasuresOnlyAWellFormedSequence) {
  const struct {
    std::string bytes;
    std::size_t at;
    std::size_t length;
  } cases[] = {
      {"a", 0, 1},
      {"\xC3\xA9", 0, 2},
      {"\xC2\x80", 0, 2},  // a C1 control is well-formed
      {"x\xE2\x82\xAC", 1, 3},
      {"\xF0\x9F\x90\xA6", 0, 4},
      {"\xC3\xA9", 1, 0},
      {"\xE2\x82", 0, 0},
      {"\xC0\xAF", 0, 0},
      {"\xE0\x80\xAF", 0, 0},
      {"\xED\xA0\x80", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xFF", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_sequence_length(c.bytes, c.at), c.length) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace nerb::platform
