// When a read is over (platform/core/read_request.h), tried with scripted
// sequences of system reads: the Windows pipe's empty write among them,
// which Wine does not produce, and Wine's empty read at a POSIX pipe's end.

#include "platform/core/read_request.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hzltest {
namespace {

// A handle that answers reads from a script; each successful step delivers
// the next bytes of a counting sequence, so what arrives shows the order.
struct Script {
  std::vector<RawRead> steps;
  bool pipe = false;
  std::vector<bool> writerGoneAnswers;  // what each look at the pipe finds, in turn
  size_t next = 0;
  uint8_t counter = 0;
  size_t questions = 0;
  size_t looks = 0;
};

RawRead Scripted(void* context, void* at, int32_t want) {
  auto& s = *static_cast<Script*>(context);
  if (s.next >= s.steps.size()) {
    ADD_FAILURE() << "read past the script's end";
    return RawRead{false, 0, false};
  }
  RawRead r = s.steps[s.next++];
  if (r.succeeded && r.bytes > static_cast<uint32_t>(want)) r.bytes = static_cast<uint32_t>(want);
  for (uint32_t k = 0; r.succeeded && k < r.bytes; ++k) static_cast<uint8_t*>(at)[k] = s.counter++;
  return r;
}

bool ScriptIsPipe(void* context) {
  auto& s = *static_cast<Script*>(context);
  ++s.questions;
  return s.pipe;
}

bool ScriptWriterGone(void* context) {
  auto& s = *static_cast<Script*>(context);
  ++s.questions;
  if (s.looks >= s.writerGoneAnswers.size()) {
    ADD_FAILURE() << "looked at the pipe more often than scripted";
    return true;
  }
  return s.writerGoneAnswers[s.looks++];
}

RawReader ReaderOf(Script& script) { return RawReader{Scripted, ScriptIsPipe, ScriptWriterGone, &script}; }

constexpr RawRead Got(uint32_t bytes) { return RawRead{true, bytes, false}; }
constexpr RawRead kWriterGone{false, 0, true};
constexpr RawRead kFailure{false, 0, false};

TEST(ReadRequest, EndsWhereTheDataEndsAndNowhereElse) {
  struct Case {
    const char* what;
    bool pipe;
    std::vector<RawRead> steps;
    std::vector<bool> writerGoneAnswers;
    int32_t count;
    int32_t expected;  // bytes, or -1
    size_t stepsUsed;
  };
  const Case cases[] = {
      {"an empty write into a pipe is not its end", true, {Got(5), Got(0), Got(3), kWriterGone}, {false}, 100, 8, 4},
      {"nor are several", true, {Got(0), Got(0), Got(4), Got(0), kWriterGone}, {false, false, false}, 100, 4, 5},
      {"a pipe ends when its writer is gone", true, {Got(2), kWriterGone}, {}, 100, 2, 2},
      {"an empty read with no writer left is the end", true, {Got(7), Got(0)}, {true}, 100, 7, 2},
      {"a pipe's data up to the count", true, {Got(6), Got(0), Got(6)}, {false}, 10, 10, 3},
      {"a file ends with a read of 0 bytes", false, {Got(5), Got(0)}, {}, 100, 5, 2},
      {"a file read in pieces", false, {Got(3), Got(3), Got(4)}, {}, 10, 10, 3},
      {"a failure is a failure", true, {Got(5), Got(0), kFailure}, {false}, 100, -1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Script script{c.steps, c.pipe, c.writerGoneAnswers};
    std::vector<uint8_t> buffer(static_cast<size_t>(c.count), 0xEE);
    const int32_t got = ReadRequest(ReaderOf(script), buffer.data(), c.count);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(script.next, c.stepsUsed);
    EXPECT_EQ(script.looks, c.writerGoneAnswers.size()) << "looks at the pipe";
    for (int32_t k = 0; k < got; ++k) ASSERT_EQ(buffer[static_cast<size_t>(k)], k) << "byte " << k;
  }
}

// Ordinary reads cost no question about the handle.
TEST(ReadRequest, AsksAboutTheHandleOnlyAfterAnEmptyRead) {
  Script script{{Got(4), Got(4)}, true, {}};
  uint8_t buffer[8];
  EXPECT_EQ(ReadRequest(ReaderOf(script), buffer, 8), 8);
  EXPECT_EQ(script.questions, 0u);
}

}  // namespace
}  // namespace hzltest
