// The small shared primitives of the core: rectangle helpers, the Finally
// scope guard and the hook slot through which lower layers call higher ones.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/core/exceptions.h"
#include "platform/core/finally.h"
#include "platform/core/hook.h"
#include "platform/core/types.h"

namespace plat {
namespace {

TEST(RectHelpers, InflateOffsetContainsIntersect) {
  TRect r = Rect(10, 20, 30, 40);
  Inflate(r, 2, -3);
  EXPECT_EQ(r, Rect(8, 23, 32, 37));
  Offset(r, -8, 1);
  EXPECT_EQ(r, Rect(0, 24, 24, 38));

  // Right and bottom edges are outside.
  const struct {
    TPoint p;
    bool inside;
  } points[] = {{{0, 24}, true}, {{23, 37}, true}, {{24, 30}, false}, {{10, 38}, false}, {{-1, 30}, false}};
  for (const auto& c : points) EXPECT_EQ(Contains(r, c.p), c.inside) << c.p.X << "," << c.p.Y;

  const struct {
    TRect a, b, expected;
  } pairs[] = {
      {Rect(0, 0, 10, 10), Rect(5, 5, 20, 20), Rect(5, 5, 10, 10)},
      {Rect(0, 0, 10, 10), Rect(2, 3, 4, 5), Rect(2, 3, 4, 5)},
      {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), TRect{}},  // touching edges share no pixel
      {Rect(0, 0, 10, 10), Rect(-5, 20, 5, 30), TRect{}},
  };
  for (const auto& c : pairs) {
    EXPECT_EQ(Intersect(c.a, c.b), c.expected);
    EXPECT_EQ(Intersect(c.b, c.a), c.expected);
  }
}

TEST(Finally, RunsOnNormalExitAndWhenAnExceptionLeavesTheScope) {
  int runs = 0;
  {
    Finally f([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);
  bool flag = true;
  EXPECT_THROW(
      {
        Finally restore([&] { flag = false; });
        throw std::runtime_error("work failed");
      },
      std::runtime_error);
  EXPECT_FALSE(flag);
}

THook<int(int)> gTwice("Twice");

TEST(Hook, RaisesUntilInstalledAndScopedInstallsPutBackThePrevious) {
  try {
    gTwice.Call(1);
    FAIL() << "no error";
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), "Twice is not available in this build");
  }
  auto twice = [](int v) { return 2 * v; };
  auto thrice = [](int v) { return 3 * v; };
  EXPECT_EQ(gTwice.Install(twice), nullptr);
  EXPECT_EQ(gTwice.Call(4), 8);
  {
    TScopedHook scoped(gTwice, thrice);
    EXPECT_EQ(gTwice.Call(4), 12);
  }
  EXPECT_EQ(gTwice.Call(4), 8);
  gTwice.Install(nullptr);
  EXPECT_THROW(gTwice.Call(4), ENotImplemented);

  // A notification hook is simply skipped while nothing listens.
  static int heard = 0;
  THook<void(int)> note("Note");
  note.CallIfInstalled(5);
  note.Install([](int v) { heard = v; });
  note.CallIfInstalled(6);
  EXPECT_EQ(heard, 6);
}

}  // namespace
}  // namespace plat
