// Shared main of every test program: an offscreen application and the
// library started as a program would.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "pgraphic/PGraphic.h"

int main(int argc, char **argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  PGraphicStartup();
  const int rc = RUN_ALL_TESTS();
  PGraphicShutdown();
  return rc;
}
