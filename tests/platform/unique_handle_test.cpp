#include "platform/core/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A handle kind whose "none" is -1 (as CreateFileA's) and whose closer
// notes every value it closes in a log the test owns.
struct LoggedTraits {
  using Value = int;
  static constexpr Value Invalid() { return -1; }
  struct Closer {
    std::vector<int>* closed = nullptr;
    void operator()(int value) const { closed->push_back(value); }
  };
};
using LoggedHandle = UniqueHandle<LoggedTraits>;

// 0 is a valid handle of this kind: only the traits' value means none.
TEST(UniqueHandle, ClosesAValidHandleOnceWhenItGoesAndNeverTheInvalidValue) {
  std::vector<int> closed;
  {
    LoggedHandle zero(0, {&closed});
    LoggedHandle none(-1, {&closed});
    LoggedHandle empty;
    EXPECT_TRUE(zero.IsValid());
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(empty.IsValid());
    EXPECT_EQ(empty.Get(), -1);
  }
  EXPECT_EQ(closed, std::vector<int>{0});
}

TEST(UniqueHandle, AMoveHandsTheHandleOverWithItsCloser) {
  std::vector<int> first, second;
  {
    LoggedHandle a(7, {&first});
    LoggedHandle b(std::move(a));
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(b.Get(), 7);

    LoggedHandle c(9, {&second});
    c = std::move(b);  // 9 is closed by its own closer, 7 now belongs to c
    EXPECT_EQ(second, std::vector<int>{9});
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(c.Get(), 7);
  }
  EXPECT_EQ(first, std::vector<int>{7});
  EXPECT_EQ(second, std::vector<int>{9});
}

TEST(UniqueHandle, ReleaseGivesTheHandleAwayAndResetClosesTheOldOne) {
  std::vector<int> closed;
  {
    LoggedHandle h(3, {&closed});
    EXPECT_EQ(h.Release(), 3);
    EXPECT_FALSE(h.IsValid());
    h.Reset(4);
    h.Reset(5);
    EXPECT_EQ(closed, std::vector<int>{4});
    h.Reset();
    EXPECT_EQ(closed, (std::vector<int>{4, 5}));
    EXPECT_FALSE(h.IsValid());
  }
  EXPECT_EQ(closed, (std::vector<int>{4, 5})) << "nothing is left to close";
}

}  // namespace
