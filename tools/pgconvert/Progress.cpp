#include "tools/pgconvert/Progress.h"

#include <cstdio>

namespace {
constexpr int32_t BarWidth = 30;
}

void TProgressBar::Attach(TPixelGraphic &Graphic) {
  if (!FEnabled) return;
  Graphic.SetOnProgressStart([this](TObject *) { Start(); });
  Graphic.SetOnProgress([this](TObject *, int32_t S, int32_t M, bool &) { Step(S, M); });
  Graphic.SetOnProgressEnd([this](TObject *) { End(); });
}

void TProgressBar::Start() {
  FPercent = -1;
  Draw(0);
}

void TProgressBar::Step(int32_t Step, int32_t Max) {
  if (Max <= 0) return;
  const int64_t p = int64_t(Step) * 100 / Max;
  Draw(int32_t(p < 0 ? 0 : p > 100 ? 100 : p));
}

void TProgressBar::End() {
  Draw(100);
  Clear();
}

void TProgressBar::Draw(int32_t Percent) {
  if (!FEnabled || Percent == FPercent) return;
  FPercent = Percent;
  char bar[BarWidth + 1];
  const int32_t filled = Percent * BarWidth / 100;
  for (int32_t i = 0; i < BarWidth; ++i)
    bar[i] = i < filled ? '#' : '.';
  bar[BarWidth] = '\0';
  std::fprintf(stderr, "\r%-11s [%s] %3d%%", FPhase.c_str(), bar, int(Percent));
  std::fflush(stderr);
  FDrawn = true;
}

void TProgressBar::Clear() {
  if (!FDrawn) return;
  std::fprintf(stderr, "\r%*s\r", BarWidth + 20, "");
  std::fflush(stderr);
  FDrawn = false;
  FPercent = -1;
}
