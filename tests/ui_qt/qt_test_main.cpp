// One application object for every test in this program, as the window needs one.
#include <gtest/gtest.h>

#include <QApplication>

#include "ui/qt/window_fonts.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  varnel::qt::InstallFontSubstitutes();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
