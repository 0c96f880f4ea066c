/*
 * Checks CentredOrigin against a table of desktops and window sizes: the window's origin is
 * expected half the spare width and height past the desktop's corner, and at the corner itself
 * when the window is larger.
 */
#include "ui/qt/window_placement.h"

#include <gtest/gtest.h>

namespace varnel::qt {
namespace {

struct PlacementCase {
  const char* what = nullptr;
  QRect desktop;
  QSize window;
  QPoint origin;
};

TEST(CentredOrigin, CentresOnTheWholeDesktopButNeverBeforeItsOrigin) {
  // For example, a 335-wide window on a desktop starting at -1280 and 3200 wide gives -1280 +
  // (3200 - 335) / 2 = 152.5, expected as 152.
  const PlacementCase cases[] = {
      {"one screen", {0, 0, 1920, 1080}, {335, 200}, {792, 440}},
      {"second screen left of the first", {-1280, 0, 3200, 1080}, {335, 200}, {152, 440}},
      {"screens side by side at an offset", {100, 50, 2000, 800}, {329, 172}, {935, 364}},
      {"window wider and taller than the desktop", {0, 0, 300, 150}, {335, 200}, {0, 0}},
      {"too large on a desktop left of zero", {-640, -100, 300, 150}, {335, 200}, {-640, -100}},
  };
  for (const PlacementCase& c : cases) {
    EXPECT_EQ(CentredOrigin(c.desktop, c.window), c.origin) << c.what;
  }
}

}  // namespace
}  // namespace varnel::qt
