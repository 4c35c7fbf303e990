// Main of the image core's test programs: the core started as pgconvert and
// the library's users without windows start it, with no GUI toolkit linked.
// Warnings without a hook go to stderr and go on.
#include <gtest/gtest.h>

#include "pgraphic/PGraphicCore.h"

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  PGraphicCoreStartup();
  const int rc = RUN_ALL_TESTS();
  PGraphicCoreShutdown();
  return rc;
}
