// What a bounded capture keeps of a stream: its head, its tail and the count between them,
// whatever sizes the stream arrives in.
#include "platform/byte_buffer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace nerb::platform {
namespace {

// The stream "0123456789" repeated, so that every position is told apart by its digit.
std::string digits(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + i % 10);
  return text;
}

struct BoundCase {
  const char* name;
  std::size_t bound;
  std::size_t stream;
  std::vector<std::size_t> pieces;  // how the stream arrives; the rest in one piece
  std::size_t head;                 // bytes in view()
  std::size_t tail;                 // bytes in tail(): the last of those past the bound
};

class BoundedBuffer : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundedBuffer, KeepsTheHeadAndTheTailAndCountsTheRest) {
  const BoundCase& c = GetParam();
  const std::string stream = digits(c.stream);
  ByteBuffer buffer;
  buffer.set_bound(c.bound);
  std::size_t at = 0;
  for (std::size_t piece : c.pieces) {
    buffer.append(std::string_view(stream).substr(at, piece));
    at += piece;
  }
  buffer.append(std::string_view(stream).substr(at));

  EXPECT_EQ(buffer.total(), c.stream);
  EXPECT_EQ(buffer.view(), std::string_view(stream).substr(0, c.head));
  EXPECT_EQ(buffer.tail(), stream.substr(c.stream - c.tail));
  EXPECT_EQ(buffer.left_out(), c.stream - c.head - c.tail);
  EXPECT_EQ(buffer.passed_bound(), c.stream > c.bound && c.bound != 0);
  EXPECT_LE(buffer.view().size(), c.bound == 0 ? c.stream : c.bound);
  EXPECT_LE(buffer.tail().size(), buffer.tail_room());
}

INSTANTIATE_TEST_SUITE_P(
    Platform, BoundedBuffer,
    ::testing::Values(
        BoundCase{"NoBound", 0, 1000, {}, 1000, 0},
        BoundCase{"UnderTheBound", 400, 399, {}, 399, 0},
        // All of it is there to read whole: a tag at the very end is found.
        BoundCase{"AtTheBound", 400, 400, {}, 400, 0},
        BoundCase{"JustPastTheBound", 400, 401, {}, 400, 1},
        BoundCase{"PastTheBoundInOnePiece", 400, 1000, {}, 400, 100},
        // The ring wraps: pieces shorter than it, landing across its end.
        BoundCase{"PastTheBoundInSmallPieces", 400, 1000, {390, 7, 33, 61, 99}, 400, 100},
        BoundCase{"PastTheBoundOneByteAtATime", 40, 97, std::vector<std::size_t>(96, 1), 40, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// A drain reads straight into the room prepare() gives: under a bound that room never lets
// the head grow past its part, and once the head is full it is scratch for the ring.
TEST(BoundedBuffer, PrepareNeverLetsTheHeadGrowPastItsPart) {
  ByteBuffer buffer;
  buffer.set_bound(400);
  const std::string stream = digits(1000);
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::span<char> room = buffer.prepare(128);
    ASSERT_FALSE(room.empty());
    const std::size_t count = std::min(room.size(), stream.size() - at);
    std::copy_n(stream.data() + at, count, room.data());
    buffer.commit(count);
    at += count;
    EXPECT_LE(buffer.size(), 400u);
  }
  EXPECT_EQ(buffer.view(), stream.substr(0, 400));
  EXPECT_EQ(buffer.tail(), stream.substr(900));
  EXPECT_EQ(buffer.total(), 1000u);
}

TEST(BoundedBuffer, CloneAndMoveKeepHeadTailAndCount) {
  ByteBuffer buffer;
  buffer.set_bound(400);
  buffer.append(digits(1000));
  const ByteBuffer copy = buffer.clone();
  const ByteBuffer moved = std::move(buffer);
  for (const ByteBuffer* kept : {&copy, &moved}) {
    EXPECT_EQ(kept->view(), digits(400));
    EXPECT_EQ(kept->tail(), digits(1000).substr(900));
    EXPECT_EQ(kept->left_out(), 500u);
  }
}

struct ShrinkCase {
  const char* name;
  std::size_t bound;   // of the buffer shrunk; 0: none
  std::size_t stream;  // bytes appended
  std::size_t keep;
  std::string head;
  std::string tail;
};

class HeadAndTail : public ::testing::TestWithParam<ShrinkCase> {};

TEST_P(HeadAndTail, KeepsAboutWhatWasAskedAndTheTotal) {
  const ShrinkCase& c = GetParam();
  ByteBuffer buffer;
  buffer.set_bound(c.bound);
  buffer.append(digits(c.stream));
  const ByteBuffer kept = buffer.head_and_tail(c.keep);
  EXPECT_EQ(kept.view(), c.head);
  EXPECT_EQ(kept.tail(), c.tail);
  EXPECT_EQ(kept.total(), c.stream);
  EXPECT_EQ(kept.left_out(), c.stream - c.head.size() - c.tail.size());
}

INSTANTIATE_TEST_SUITE_P(
    Platform, HeadAndTail,
    ::testing::Values(ShrinkCase{"ShortStaysWhole", 0, 8, 10, "01234567", ""},
                      ShrinkCase{"LongUnbounded", 0, 25, 10, "01234", "01234"},
                      // The tail comes from the ring: the last bytes of all that came.
                      ShrinkCase{"LongPastABound", 40, 97, 10, "01234", "23456"},
                      // The ring holds less than half of `keep`: all of it is kept.
                      ShrinkCase{"RingShorterThanHalf", 8, 97, 10, "01234", "56"}),
    [](const auto& info) { return std::string(info.param.name); });

// What a read commits is stamped, the first byte once and the latest each time; bytes
// copied in are not, and copies, moves and excerpts keep the times.
TEST(ByteTimes, AReadIsStampedACopyIsNot) {
  ByteBuffer copied("copied in");
  EXPECT_FALSE(copied.first_byte_at());
  EXPECT_FALSE(copied.last_byte_at());

  ByteBuffer read;
  read.commit(0);  // a read that brought nothing
  EXPECT_FALSE(read.first_byte_at());
  const auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i) {
    const std::span<char> room = read.prepare(4);
    std::memcpy(room.data(), "abcd", 4);
    read.commit(4);
    if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto after = std::chrono::steady_clock::now();
  ASSERT_TRUE(read.first_byte_at() && read.last_byte_at());
  EXPECT_LE(before, *read.first_byte_at());
  EXPECT_LT(*read.first_byte_at(), *read.last_byte_at());
  EXPECT_LE(*read.last_byte_at(), after);

  const auto first = read.first_byte_at();
  const auto last = read.last_byte_at();
  read.append("more");  // copied after the reads: the latest read stays the last
  EXPECT_EQ(read.last_byte_at(), last);
  const ByteBuffer clone = read.clone();
  const ByteBuffer excerpt = read.head_and_tail(4);
  const ByteBuffer moved = std::move(read);
  for (const ByteBuffer* kept : {&clone, &excerpt, &moved}) {
    EXPECT_EQ(kept->first_byte_at(), first);
    EXPECT_EQ(kept->last_byte_at(), last);
  }
}

}  // namespace
}  // namespace nerb::platform
