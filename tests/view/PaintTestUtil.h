// Helpers of the painting tests: simulated display depths, a gate that
// holds display-copy jobs at a chosen point (through the tick count they
// read), views that count their thread messages, and pictures of every
// colour resolution.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "ViewTestUtil.h"
#include "pgraphic/view/CreatePaintPGThread.h"
#include "platform/gdi/Display.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/TickCount.h"

// Simulates a display of Bits bits per pixel while it lives.
struct ScopedDisplayDepth {
  explicit ScopedDisplayDepth(int32_t Bits) { gdi::SetDisplayDepth(Bits); }
  ~ScopedDisplayDepth() { gdi::SetDisplayDepth(0); }
};

// The tick count of the tests. Jobs read it at their start and at every
// progress call: while the gate is closed a job is held at its (Pass + 1)th
// reading until the gate opens or its thread is told to terminate, so a
// test can keep a job running as long as it likes and see that an
// operation stops it.
struct JobGate {
  static inline std::atomic<bool> Open{true};
  static inline std::atomic<int> Pass{0};             // readings let through per job
  static inline std::atomic<int> Held{0};             // jobs held now
  static inline std::atomic<int> StoppedWhileHeld{0}; // jobs let go by their terminate flag
  static inline std::atomic<uint32_t> Ticks{0};
  static inline std::atomic<uint32_t> Step{0}; // added to Ticks at every reading

  static uint32_t Source() {
    thread_local int readings = 0;
    if (kernel::TThread *t = kernel::TThread::CurrentThread()) {
      if (readings++ >= Pass.load() && !Open.load()) {
        ++Held;
        while (!Open.load() && !t->GetTerminated())
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!Open.load()) ++StoppedWhileHeld;
        --Held;
      }
    }
    return Ticks.fetch_add(Step.load()) + Step.load();
  }
  static void Install() {
    Open = true;
    Pass = 0;
    Held = 0;
    StoppedWhileHeld = 0;
    Ticks = 1000;
    Step = 0;
    kernel::SetTickCountSource(&Source);
  }
  static void Uninstall() {
    Open = true;
    kernel::SetTickCountSource(nullptr);
  }
  static void Close(int PassFirst = 0) {
    Pass = PassFirst;
    Open = false;
  }
};

// A test of display-copy jobs: the gate is installed (open until the test
// closes it) and, at the end, taken out and the display's depth put back.
class JobGateTest : public ::testing::Test {
protected:
  void SetUp() override { JobGate::Install(); }
  void TearDown() override {
    JobGate::Uninstall();
    gdi::SetDisplayDepth(0);
  }
};

// Processes events until Done holds or about 20 s passed.
inline bool WaitUntil(const std::function<bool()> &Done) {
  QElapsedTimer t;
  t.start();
  while (!Done()) {
    if (t.elapsed() > 20000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A view that counts the messages of its paint thread.
class SpyView : public TPGImage {
public:
  int Results = 0, Progresses = 0;
  std::vector<std::pair<int, int>> Reports; // (phase, percent)
  void WndProc(ui::TMessage &M) override {
    if (M.Msg == ui::WM_USER) ++Results;
    if (M.Msg == ui::WM_USER + 1) {
      ++Progresses;
      Reports.emplace_back(int(M.WParam), int(M.LParam));
    }
    TPGImage::WndProc(M);
  }
};

inline std::unique_ptr<SpyView> MakeSpyView(int32_t Width, int32_t Height) {
  auto v = std::make_unique<SpyView>();
  v->SetBorderStyle(ui::bsNone);
  v->SetBounds(0, 0, Width, Height);
  return v;
}

// Paints the view's client (shown or not) and returns what it shows.
inline QImage PaintView(TPGImage &V) {
  return V.Handle()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

inline QRgb Rgb(TColor C) {
  return qRgb(GetRValue(C), GetGValue(C), GetBValue(C));
}

// The running job of the view has ended and its result, if any, was
// handled.
inline bool WaitForJob(TPGImage &V) {
  return WaitUntil([&] {
           TCreatePaintPGThread *t = V.GetPaintThread();
           return t->GetIdle() || t->GetFinished();
         }) &&
         (QCoreApplication::processEvents(), true);
}

// A picture of W x H in the given resolution: 24 bits as MakePicture; palette
// resolutions with the standard palette Ident and a pattern of all indices.
inline std::unique_ptr<TPixelGraphic> MakePalettePicture(int32_t W, int32_t H, TColorRes Res,
                                                         TPaletteIdent Ident) {
  if (Res == cr24Bit) return MakePicture(W, H);
  auto g = std::make_unique<TPixelGraphic>();
  g->SetSize(W, H, Res);
  g->SetPaletteIdent(Ident);
  const int32_t n = g->PaletteCount();
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      g->SetPixel(x, y, uint32_t((x + 3 * y) % n));
  return g;
}
