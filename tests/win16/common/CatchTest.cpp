// Catch and Throw: nested catch points, a Throw from deep inside, re-arming one buffer.
#include <gtest/gtest.h>

#include <string>

#include "win16/kernel.h"

using namespace win16;

namespace {
CATCHBUF Outer;
CATCHBUF Inner;

void Recurse(int depth, int code) {
  if (code == 0) return;
  if (depth == 0) Throw(Outer, code);  // names the outer buffer: the innermost still catches
  std::string keepsTheStackBusy(64, char('a' + depth % 26));
  Recurse(depth - 1, code);
}
}  // namespace

TEST(Catch, NormalReturnGivesZeroAndDisarms) {
  int ran = 0;
  EXPECT_EQ(Catch(Outer, [&] { ran = Outer.Depth; }), 0);
  EXPECT_GT(ran, 0);
  EXPECT_EQ(Outer.Depth, 0);
}

TEST(Catch, ThrowFromDeepInsideReachesTheInnermostCatchPoint) {
  std::string trail;
  int outer = Catch(Outer, [&] {
    int inner = Catch(Inner, [&] {
      trail += "in ";
      Recurse(200, 2);
      trail += "never ";
    });
    trail += "inner=" + std::to_string(inner) + " ";
    EXPECT_EQ(Inner.Depth, 0);
    EXPECT_GT(Outer.Depth, 0);
    Throw(Outer, 1);
  });
  EXPECT_EQ(trail, "in inner=2 ");
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(Outer.Depth, 0);
}

TEST(Catch, OneBufferArmedTwiceRestoresTheOuterArming) {
  int after = Catch(Outer, [&] {
    int outerDepth = Outer.Depth;
    EXPECT_EQ(Catch(Outer, [] { Throw(Outer, 7); }), 7);
    EXPECT_EQ(Outer.Depth, outerDepth);
    Throw(Outer, 2);
  });
  EXPECT_EQ(after, 2);
}

TEST(Catch, UnwindingRunsTheDestructorsInBetween) {
  int released = 0;
  struct Guard {
    int* Count;
    ~Guard() { ++*Count; }
  };
  int code = Catch(Outer, [&] {
    Guard a{&released};
    [&] {
      Guard b{&released};
      Throw(Inner, 5);
    }();
  });
  EXPECT_EQ(code, 5);
  EXPECT_EQ(released, 2);
}

TEST(Catch, ThrowWithNothingArmedStopsLoudly) {
  EXPECT_DEATH(Throw(Outer, 2), "no catch point armed");
}
