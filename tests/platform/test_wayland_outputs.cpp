// The scale settings that make Qt undo a compositor's output scales.
#include <gtest/gtest.h>

#include "platform/ui/WaylandOutputs.h"

namespace {

using ui::wayland::OutputAreaInPicture;
using ui::wayland::QtScalingFor;
using ui::wayland::TOutput;

TOutput Out(const char *Name, int32_t Scale, int32_t X = 0, int32_t Y = 0, int32_t W = 0,
            int32_t H = 0, bool Rotated = false) {
  return {Name, Scale, X, Y, W, H, Rotated};
}

TEST(WaylandOutputs, QtCancelsTheScalesOfTheOutputs) {
  const struct {
    std::vector<TOutput> Outputs;
    const char *ScaleFactor, *ScreenScaleFactors;
  } cases[] = {
      {{}, "", ""},
      {{Out("HEADLESS-1", 1)}, "", ""},
      {{Out("HEADLESS-1", 2)}, "0.5", ""},
      {{Out("DP-1", 3), Out("DP-2", 3)}, "0.333333333", ""},
      {{Out("DP-1", 2), Out("HDMI-A-1", 1)}, "", "DP-1=0.5;HDMI-A-1=1"},
      // An output without a name cannot be told apart: left to Qt.
      {{Out("", 2), Out("DP-2", 1)}, "", "DP-2=1"},
  };
  // A fractional scale (1.5 told to wl_output as 2) by the logical size.
  std::vector<TOutput> fractional = {Out("A", 2, 0, 0, 1024, 768)};
  fractional[0].LogicalWidth = 683;
  fractional[0].LogicalHeight = 512;
  EXPECT_EQ(QtScalingFor(fractional).ScaleFactor, "0.666992188");
  fractional.push_back(Out("B", 1, 0, 0, 800, 600));
  EXPECT_EQ(QtScalingFor(fractional).ScreenScaleFactors, "A=0.666992188;B=1");
  for (const auto &c : cases) {
    const auto s = QtScalingFor(c.Outputs);
    EXPECT_EQ(s.ScaleFactor, c.ScaleFactor);
    EXPECT_EQ(s.ScreenScaleFactors, c.ScreenScaleFactors);
  }
}

// The part of a picture of the whole desktop that shows one output.
TEST(WaylandOutputs, FindsAnOutputInAPictureOfTheLayout) {
  const std::vector<TOutput> two = {Out("A", 1, 0, 0, 1024, 768), Out("B", 1, 1024, 0, 800, 600)};
  const std::vector<TOutput> scaled = {Out("A", 2, 0, 0, 2048, 1536),
                                       Out("B", 1, 1024, 0, 800, 600)};
  // Where the compositor gives logical rectangles they count: a scale of 1.5
  // told to wl_output as 2.
  std::vector<TOutput> fractional = {Out("A", 2, 0, 0, 1920, 1080), Out("B", 1, 0, 0, 800, 600)};
  fractional[0].LogicalWidth = 1280;
  fractional[0].LogicalHeight = 720;
  fractional[1].LogicalX = 1280;
  fractional[1].LogicalWidth = 800;
  fractional[1].LogicalHeight = 600;
  std::vector<TOutput> oneAndAHalf = {Out("A", 2, 0, 0, 1024, 768), Out("B", 1, 683, 0, 800, 600)};
  oneAndAHalf[0].LogicalWidth = 683;
  oneAndAHalf[0].LogicalHeight = 512;
  const std::vector<TOutput> stacked = {Out("A", 1, 0, -600, 800, 600),
                                        Out("B", 1, 0, 0, 800, 600, true)};
  const struct {
    std::vector<TOutput> Outputs;
    const char *Name;
    int32_t PicW, PicH;
    TRect Area;
  } cases[] = {
      {{Out("A", 1, 0, 0, 1024, 768)}, "A", 1024, 768, {0, 0, 1024, 768}},
      {two, "A", 1824, 768, {0, 0, 1024, 768}},
      {two, "B", 1824, 768, {1024, 0, 1824, 600}},
      // Drawn at the largest scale: the scale-1 output is enlarged.
      {scaled, "A", 3648, 1536, {0, 0, 2048, 1536}},
      {scaled, "B", 3648, 1536, {2048, 0, 3648, 1200}},
      {fractional, "B", 4160, 1440, {2560, 0, 4160, 1200}},
      // Rounded logical sizes: 1.5 gives 683 of 1024 device pixels.
      {oneAndAHalf, "B", 2225, 900, {1024, 0, 2225, 900}},
      // Negative layout positions, a turned output.
      {stacked, "A", 800, 1400, {0, 0, 800, 600}},
      {stacked, "B", 800, 1400, {0, 600, 600, 1400}},
      // Not known, or a picture that is not of this layout: all of it.
      {two, "C", 1824, 768, {0, 0, 1824, 768}},
      {two, "", 1824, 768, {0, 0, 1824, 768}},
      {two, "B", 1024, 768, {0, 0, 1024, 768}},
      {{}, "A", 640, 480, {0, 0, 640, 480}},
      {{Out("A", 1, 0, 0, 0, 0)}, "A", 640, 480, {0, 0, 640, 480}},
      {{Out("A", 1, INT32_MIN, 0, INT32_MAX, 10), Out("B", 1, INT32_MAX, 0, INT32_MAX, 10)},
       "B",
       640,
       480,
       {0, 0, 640, 480}},
  };
  for (const auto &c : cases) {
    const TRect area = OutputAreaInPicture(c.Outputs, c.Name, c.PicW, c.PicH);
    EXPECT_EQ(area, c.Area) << c.Name << " in " << c.PicW << "x" << c.PicH << ": " << area.Left
                            << "," << area.Top << "," << area.Right << "," << area.Bottom;
  }
}

} // namespace
