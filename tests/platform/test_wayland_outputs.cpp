// The scale settings that make Qt undo a compositor's output scales.
#include <gtest/gtest.h>

#include "platform/ui/WaylandOutputs.h"

namespace {

using ui::wayland::QtScalingFor;
using ui::wayland::TOutput;

TEST(WaylandOutputs, QtCancelsTheScalesOfTheOutputs) {
  const struct {
    std::vector<TOutput> Outputs;
    const char *ScaleFactor, *ScreenScaleFactors;
  } Cases[] = {
      {{}, "", ""},
      {{{"HEADLESS-1", 1}}, "", ""},
      {{{"HEADLESS-1", 2}}, "0.5", ""},
      {{{"DP-1", 3}, {"DP-2", 3}}, "0.333333333", ""},
      {{{"DP-1", 2}, {"HDMI-A-1", 1}}, "", "DP-1=0.5;HDMI-A-1=1"},
      // An output without a name cannot be told apart: left to Qt.
      {{{"", 2}, {"DP-2", 1}}, "", "DP-2=1"},
  };
  for (const auto &c : Cases) {
    const auto S = QtScalingFor(c.Outputs);
    EXPECT_EQ(S.ScaleFactor, c.ScaleFactor);
    EXPECT_EQ(S.ScreenScaleFactors, c.ScreenScaleFactors);
  }
}

} // namespace
