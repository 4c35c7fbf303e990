/*
 * Reads the compositor's outputs over a short-lived connection and computes scaling and picture
 * areas from them. Outputs connects, lets the listener callbacks fill a TState on its stack during
 * two round trips, copies the results and closes everything again. QtScalingFor and
 * OutputAreaInPicture work on such a list alone and need no connection.
 */
#include "platform/ui/WaylandOutputs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <wayland-client.h>

// The xdg-output protocol, which names the outputs and gives their logical
// rectangles where wl_output (before version 4) does neither; its client
// code is generated from the protocol's XML at build time.
#include "wayland/xdg-output-unstable-v1-client-protocol.h"

namespace ui::wayland {

namespace {

struct TEntry {
  wl_output *Output;
  zxdg_output_v1 *Xdg = nullptr;
  TOutput Info;
  // Kept apart from Info.Name so that the name from wl_output wins, whichever of the two arrives
  // first.
  std::string XdgName;
};

struct TState {
  std::vector<TEntry> Outputs;
  zxdg_output_manager_v1 *XdgManager = nullptr;
};

// Listeners carry the TState and look their entry up by proxy, because push_back in OnGlobal can
// move the entries while outputs are still being announced. Null when the proxy belongs to no
// entry.
TOutput *Find(TState &State, const void *Proxy) {
  for (auto &o : State.Outputs)
    if (static_cast<const void *>(o.Output) == Proxy ||
        (o.Xdg && static_cast<const void *>(o.Xdg) == Proxy))
      return &o.Info;
  return nullptr;
}

void OnGeometry(void *Data, wl_output *Output, int32_t X, int32_t Y, int32_t, int32_t, int32_t,
                const char *, const char *, int32_t Transform) {
  if (TOutput *o = Find(*static_cast<TState *>(Data), Output)) {
    o->X = X;
    o->Y = Y;
    o->Rotated = (Transform & 1) != 0; // 90 and 270, plain or flipped
  }
}
void OnMode(void *Data, wl_output *Output, uint32_t Flags, int32_t Width, int32_t Height, int32_t) {
  // An output may list several modes; without this test the last one reported would win.
  if (!(Flags & WL_OUTPUT_MODE_CURRENT)) return;
  if (TOutput *o = Find(*static_cast<TState *>(Data), Output)) {
    o->ModeWidth = std::max(0, Width);
    o->ModeHeight = std::max(0, Height);
  }
}
// Events of no interest still need a function: libwayland aborts on a null listener entry.
void OnDone(void *, wl_output *) {}
void OnScale(void *Data, wl_output *Output, int32_t Factor) {
  // At least 1, because sizes are divided by it later.
  if (TOutput *o = Find(*static_cast<TState *>(Data), Output)) o->Scale = std::max(1, Factor);
}
void OnName(void *Data, wl_output *Output, const char *Name) {
  if (TOutput *o = Find(*static_cast<TState *>(Data), Output)) o->Name = Name ? Name : "";
}
void OnDescription(void *, wl_output *, const char *) {}

const wl_output_listener OutputListener = {OnGeometry, OnMode, OnDone,
                                           OnScale,    OnName, OnDescription};

void OnLogicalPosition(void *Data, zxdg_output_v1 *Xdg, int32_t X, int32_t Y) {
  if (TOutput *o = Find(*static_cast<TState *>(Data), Xdg)) {
    o->LogicalX = X;
    o->LogicalY = Y;
  }
}
void OnLogicalSize(void *Data, zxdg_output_v1 *Xdg, int32_t Width, int32_t Height) {
  if (TOutput *o = Find(*static_cast<TState *>(Data), Xdg)) {
    o->LogicalWidth = std::max(0, Width);
    o->LogicalHeight = std::max(0, Height);
  }
}
void OnXdgDone(void *, zxdg_output_v1 *) {}
void OnXdgName(void *Data, zxdg_output_v1 *Xdg, const char *Name) {
  for (auto &o : static_cast<TState *>(Data)->Outputs)
    if (o.Xdg == Xdg) o.XdgName = Name ? Name : "";
}
void OnXdgDescription(void *, zxdg_output_v1 *, const char *) {}

const zxdg_output_v1_listener XdgOutputListener = {OnLogicalPosition, OnLogicalSize, OnXdgDone,
                                                   OnXdgName, OnXdgDescription};

void OnGlobal(void *Data, wl_registry *Registry, uint32_t Id, const char *Interface,
              uint32_t Version) {
  auto *State = static_cast<TState *>(Data);
  if (std::strcmp(Interface, zxdg_output_manager_v1_interface.name) == 0 && Version >= 2 &&
      !State->XdgManager) {
    // The name event exists from version 2 on. The bound version may exceed neither what the
    // compositor offers nor the 3 this listener is written for.
    State->XdgManager = static_cast<zxdg_output_manager_v1 *>(wl_registry_bind(
        Registry, Id, &zxdg_output_manager_v1_interface, std::min<uint32_t>(Version, 3)));
    return;
  }
  if (std::strcmp(Interface, wl_output_interface.name) != 0 || Version < 2) return;
  // Version 2 brought the scale event and version 4 the name; the same two limits apply to the
  // bound version.
  auto *Output = static_cast<wl_output *>(
      wl_registry_bind(Registry, Id, &wl_output_interface, std::min<uint32_t>(Version, 4)));
  State->Outputs.push_back(TEntry{Output, nullptr, TOutput{}, std::string()});
  // Attached before control returns to the dispatcher, so no event of this output is missed.
  wl_output_add_listener(Output, &OutputListener, State);
}
void OnGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

std::vector<TOutput> Outputs() {
  wl_display *Display = wl_display_connect(nullptr);
  if (!Display) return {};
  TState State;
  wl_registry *Registry = wl_display_get_registry(Display);
  wl_registry_add_listener(Registry, &RegistryListener, &State);
  // The first round trip announces the outputs, the second their details.
  wl_display_roundtrip(Display);
  // Waits until the first round trip is over, because the manager may be announced after some of
  // the outputs.
  if (State.XdgManager) {
    for (auto &o : State.Outputs) {
      o.Xdg = zxdg_output_manager_v1_get_xdg_output(State.XdgManager, o.Output);
      if (o.Xdg) zxdg_output_v1_add_listener(o.Xdg, &XdgOutputListener, &State);
    }
  }
  wl_display_roundtrip(Display);
  std::vector<TOutput> Result;
  for (auto &o : State.Outputs) {
    // Compositors offering wl_output below version 4 send no name there.
    if (o.Info.Name.empty()) o.Info.Name = o.XdgName;
    Result.push_back(o.Info);
    if (o.Xdg) zxdg_output_v1_destroy(o.Xdg);
    // The release request tells the compositor too, but exists only from version 3 on; older
    // proxies are just freed on this side.
    if (wl_output_get_version(o.Output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(o.Output);
    else
      wl_output_destroy(o.Output);
  }
  if (State.XdgManager) zxdg_output_manager_v1_destroy(State.XdgManager);
  wl_registry_destroy(Registry);
  wl_display_disconnect(Display);
  return Result;
}

// Fills ScaleFactor when all outputs agree, or ScreenScaleFactors when they differ. Both stay at
// their defaults for an empty list or a common factor of 1.
TQtScaling QtScalingFor(const std::vector<TOutput> &Outputs) {
  TQtScaling Scaling;
  if (Outputs.empty()) return Scaling;
  // Logical pixels per device pixel. A fractional scale reaches a client as
  // the next integer; the compositor's logical size tells the true one.
  const auto Factor = [](const TOutput &o) {
    // The mode is given unrotated, so on a turned output the logical width runs along the mode's
    // height.
    const int32_t ModeWidth = o.Rotated ? o.ModeHeight : o.ModeWidth;
    const double f =
        o.LogicalWidth > 0 && ModeWidth > 0 ? double(o.LogicalWidth) / ModeWidth : 1.0 / o.Scale;
    // A mode 2880 wide shown as 1920 logical pixels gives "0.666666667", even where Scale says 2.
    // Comparing the texts also makes differences beyond nine digits vanish.
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.9g", f);
    return std::string(Text);
  };
  const std::string First = Factor(Outputs[0]);
  const bool Same = std::all_of(Outputs.begin(), Outputs.end(),
                                [&](const TOutput &o) { return Factor(o) == First; });
  if (Same) {
    if (First != "1") Scaling.ScaleFactor = First;
    return Scaling;
  }
  for (const TOutput &o : Outputs) {
    // Entries are keyed by name, as in "DP-1=1;eDP-1=0.5", so an output without one cannot be
    // listed.
    if (o.Name.empty()) continue;
    if (!Scaling.ScreenScaleFactors.empty()) Scaling.ScreenScaleFactors += ';';
    Scaling.ScreenScaleFactors += o.Name + "=" + Factor(o);
  }
  return Scaling;
}

// Finds the part of a picture of the whole layout that shows the named output. Whenever the output
// or the picture cannot be matched to the layout, the result is the whole picture.
TRect OutputAreaInPicture(const std::vector<TOutput> &Outputs, const std::string &Name,
                          int32_t PictureWidth, int32_t PictureHeight) {
  const TRect Whole{0, 0, PictureWidth, PictureHeight};
  // Each output's rectangle in the layout, in logical pixels (64 bits: the
  // compositor's numbers are not to overflow anything here).
  struct TBox {
    int64_t L, T, R, B;
  };
  const auto BoxOf = [](const TOutput &o) {
    if (o.LogicalWidth > 0 && o.LogicalHeight > 0)
      return TBox{o.LogicalX, o.LogicalY, int64_t(o.LogicalX) + o.LogicalWidth,
                  int64_t(o.LogicalY) + o.LogicalHeight};
    const int64_t W = o.Rotated ? o.ModeHeight : o.ModeWidth;
    const int64_t H = o.Rotated ? o.ModeWidth : o.ModeHeight;
    return TBox{o.X, o.Y, o.X + W / o.Scale, o.Y + H / o.Scale};
  };
  const TOutput *Wanted = nullptr;
  // Inside out, so that the first box replaces all four sides.
  TBox Layout{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const TOutput &o : Outputs) {
    const bool Logical = o.LogicalWidth > 0 && o.LogicalHeight > 0;
    // Outputs without a usable size would distort the layout. The test also keeps BoxOf from
    // dividing by a zero Scale, here and for Wanted below.
    if (!Logical && (o.Scale < 1 || o.ModeWidth <= 0 || o.ModeHeight <= 0)) continue;
    const TBox b = BoxOf(o);
    Layout = {std::min(Layout.L, b.L), std::min(Layout.T, b.T), std::max(Layout.R, b.R),
              std::max(Layout.B, b.B)};
    if (!Name.empty() && o.Name == Name) Wanted = &o;
  }
  if (!Wanted || PictureWidth <= 0 || PictureHeight <= 0) return Whole;
  // Wanted is set only after a box was merged, so the extreme starting values are gone and the
  // subtractions cannot overflow.
  const int64_t LayoutW = Layout.R - Layout.L, LayoutH = Layout.B - Layout.T;
  // Far beyond any real desktop; the products below stay within 64 bits.
  constexpr int64_t Limit = int64_t(1) << 24;
  if (LayoutW <= 0 || LayoutH <= 0 || LayoutW > Limit || LayoutH > Limit || PictureWidth > Limit ||
      PictureHeight > Limit)
    return Whole;
  // The picture is the layout at one scale in both directions (the portal
  // draws every output at the largest scale); anything else is a picture of
  // something we do not know.
  // Logical sizes of fractional scales are rounded: a pixel's slack.
  if (std::llabs(int64_t(PictureWidth) * LayoutH - int64_t(PictureHeight) * LayoutW) >
      int64_t(PictureWidth) + PictureHeight)
    return Whole;
  // For a 3840 x 1080 layout, a 7680 x 2160 picture gets here with a difference of 0, while a 1920
  // x 1080 one differs by 2073600, far above its slack of 3000.
  const TBox b = BoxOf(*Wanted);
  // Measured from the layout's corner, which need not be at 0. Edges are mapped rather than sizes,
  // so neighbouring outputs share an edge despite rounding: in that picture, 1920 to 3840 becomes
  // 3840 to 7680.
  const auto X = [&](int64_t v) { return int32_t((v - Layout.L) * PictureWidth / LayoutW); };
  const auto Y = [&](int64_t v) { return int32_t((v - Layout.T) * PictureHeight / LayoutH); };
  const TRect Area{X(b.L), Y(b.T), X(b.R), Y(b.B)};
  return Area.Width() > 0 && Area.Height() > 0 ? Area : Whole;
}

} // namespace ui::wayland
