/*
 * Checks that a stored window rectangle is cut at the screen edges it crosses, not moved back
 * inside.
 */
#include "ui/main/WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, StoredPlacementIsKeptOnTheScreen) {
  struct Case {
    TWindowPlacement Stored;
    TWindowPlacement Shown;
  };
  // Left -10 becomes 0 and the width loses the same 10, so the right edge stays at 790; from 1000,
  // only 920 fits before 1920.
  const Case cases[] = {
      {{-10, 20, 800, 600}, {0, 20, 790, 600}},
      {{1000, 20, 1200, 600}, {1000, 20, 920, 600}},
      {{0, 0, 1920, 1080}, {0, 0, 1920, 1080}},     // ends exactly at the edges
      {{100, -30, 800, 600}, {100, 0, 800, 570}},
      {{1800, 1000, 400, 300}, {1800, 1000, 120, 80}},
  };
  for (const Case& c : cases) {
    const TWindowPlacement got = KeepPlacementOnScreen(c.Stored, 1920, 1080);
    EXPECT_TRUE(got == c.Shown) << got.Left << "," << got.Top << " " << got.Width << "x" << got.Height;
  }
}

}  // namespace
