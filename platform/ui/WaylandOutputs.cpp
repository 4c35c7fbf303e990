/*
 * Reads the monitor layout over a short-lived Wayland connection of its own and turns it into Qt
 * scale settings and picture crops. Outputs() drives the queries: the registry callback binds what
 * is needed, the event callbacks fill one shared TState during the round trips, and plain copies
 * are returned. QtScalingFor and OutputAreaInPicture work on those copies alone; both prefer the
 * xdg-output size and fall back on mode and integer scale.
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

// The two names are kept apart so that the order in which their events arrive does not matter;
// Outputs() picks one at the end.
struct TEntry {
  wl_output *Output;
  zxdg_output_v1 *Xdg = nullptr;
  TOutput Info;
  std::string XdgName;
};

struct TState {
  std::vector<TEntry> Outputs;
  zxdg_output_manager_v1 *XdgManager = nullptr;
};

// Listeners get the TState and look the entry up by proxy, because a pointer to an entry would
// dangle once push_back in OnGlobal moves the vector.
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
// Only the current mode counts. A negative size becomes 0, which the functions below treat as
// unknown.
void OnMode(void *Data, wl_output *Output, uint32_t Flags, int32_t Width, int32_t Height, int32_t) {
  if (!(Flags & WL_OUTPUT_MODE_CURRENT)) return;
  if (TOutput *o = Find(*static_cast<TState *>(Data), Output)) {
    o->ModeWidth = std::max(0, Width);
    o->ModeHeight = std::max(0, Height);
  }
}
// Outputs() relies on its second round trip to know the details are in, so this has nothing to do;
// the slot must still be filled, as libwayland calls through it.
void OnDone(void *, wl_output *) {}
// At least 1, because the scale is a divisor later on.
void OnScale(void *Data, wl_output *Output, int32_t Factor) {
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
  auto *state = static_cast<TState *>(Data);
  // Version 2 is the first with the name event. The cap keeps the compositor to events that
  // XdgOutputListener has slots for.
  if (std::strcmp(Interface, zxdg_output_manager_v1_interface.name) == 0 && Version >= 2 &&
      !state->XdgManager) {
    state->XdgManager = static_cast<zxdg_output_manager_v1 *>(wl_registry_bind(
        Registry, Id, &zxdg_output_manager_v1_interface, std::min<uint32_t>(Version, 3)));
    return;
  }
  // Version 2 brought the scale event and version 4 the name, hence the lower bound here and the
  // cap below.
  if (std::strcmp(Interface, wl_output_interface.name) != 0 || Version < 2) return;
  auto *output = static_cast<wl_output *>(
      wl_registry_bind(Registry, Id, &wl_output_interface, std::min<uint32_t>(Version, 4)));
  state->Outputs.push_back(TEntry{output, nullptr, TOutput{}, std::string()});
  wl_output_add_listener(output, &OutputListener, state);
}
void OnGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

std::vector<TOutput> Outputs() {
  wl_display *display = wl_display_connect(nullptr);
  if (!display) return {};
  TState state;
  wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &RegistryListener, &state);
  // The first round trip announces the outputs, the second their details.
  wl_display_roundtrip(display);
  // Waits for the first round trip because the manager may be announced after some of the outputs.
  if (state.XdgManager) {
    for (auto &o : state.Outputs) {
      o.Xdg = zxdg_output_manager_v1_get_xdg_output(state.XdgManager, o.Output);
      if (o.Xdg) zxdg_output_v1_add_listener(o.Xdg, &XdgOutputListener, &state);
    }
  }
  wl_display_roundtrip(display);
  std::vector<TOutput> result;
  for (auto &o : state.Outputs) {
    if (o.Info.Name.empty()) o.Info.Name = o.XdgName;
    result.push_back(o.Info);
    if (o.Xdg) zxdg_output_v1_destroy(o.Xdg);
    // The release request exists from version 3 on; for an older output only the client's proxy
    // can be destroyed.
    if (wl_output_get_version(o.Output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(o.Output);
    else
      wl_output_destroy(o.Output);
  }
  if (state.XdgManager) zxdg_output_manager_v1_destroy(state.XdgManager);
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return result;
}

TQtScaling QtScalingFor(const std::vector<TOutput> &Outputs) {
  TQtScaling scaling;
  if (Outputs.empty()) return scaling;
  // Logical pixels per device pixel. A fractional scale reaches a client as
  // the next integer; the compositor's logical size tells the true one.
  const auto factor = [](const TOutput &o) {
    // The mode is given before rotation, so a turned output is as wide as its mode is high. A mode
    // 2880 wide shown 1920 logical pixels wide gives 0.666666667; without a logical size, scale 2
    // gives 0.5.
    const int32_t modeWidth = o.Rotated ? o.ModeHeight : o.ModeWidth;
    const double f =
        o.LogicalWidth > 0 && modeWidth > 0 ? double(o.LogicalWidth) / modeWidth : 1.0 / o.Scale;
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", f);
    return std::string(text);
  };
  const std::string first = factor(Outputs[0]);
  const bool same = std::all_of(Outputs.begin(), Outputs.end(),
                                [&](const TOutput &o) { return factor(o) == first; });
  if (same) {
    if (first != "1") scaling.ScaleFactor = first;
    return scaling;
  }
  // Unscaled outputs are listed too, as in "DP-1=1;eDP-1=0.5"; one without a name cannot be
  // addressed and is left out.
  for (const TOutput &o : Outputs) {
    if (o.Name.empty()) continue;
    if (!scaling.ScreenScaleFactors.empty()) scaling.ScreenScaleFactors += ';';
    scaling.ScreenScaleFactors += o.Name + "=" + factor(o);
  }
  return scaling;
}

// Maps the output's logical box to picture pixels by the ratio of picture to layout. With
// 1920x1080 at 0,0 and a 3840x2160 output of scale 2 at 1920,0, the layout is 3840x1080; in a
// 7680x2160 picture the second output covers x 3840 to 7680 and y 0 to 2160.
TRect OutputAreaInPicture(const std::vector<TOutput> &Outputs, const std::string &Name,
                          int32_t PictureWidth, int32_t PictureHeight) {
  const TRect whole{0, 0, PictureWidth, PictureHeight};
  // Each output's rectangle in the layout, in logical pixels (64 bits: the
  // compositor's numbers are not to overflow anything here).
  struct TBox {
    int64_t L, T, R, B;
  };
  const auto boxOf = [](const TOutput &o) {
    if (o.LogicalWidth > 0 && o.LogicalHeight > 0)
      return TBox{o.LogicalX, o.LogicalY, int64_t(o.LogicalX) + o.LogicalWidth,
                  int64_t(o.LogicalY) + o.LogicalHeight};
    const int64_t w = o.Rotated ? o.ModeHeight : o.ModeWidth;
    const int64_t h = o.Rotated ? o.ModeWidth : o.ModeHeight;
    return TBox{o.X, o.Y, o.X + w / o.Scale, o.Y + h / o.Scale};
  };
  const TOutput *wanted = nullptr;
  TBox layout{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
  for (const TOutput &o : Outputs) {
    const bool logical = o.LogicalWidth > 0 && o.LogicalHeight > 0;
    // An output without a usable size would distort the layout, and a scale below 1 must not reach
    // the division in boxOf.
    if (!logical && (o.Scale < 1 || o.ModeWidth <= 0 || o.ModeHeight <= 0)) continue;
    const TBox b = boxOf(o);
    layout = {std::min(layout.L, b.L), std::min(layout.T, b.T), std::max(layout.R, b.R),
              std::max(layout.B, b.B)};
    if (!Name.empty() && o.Name == Name) wanted = &o;
  }
  // A wanted output means at least one box was merged, so the extreme starting values of layout
  // never reach the subtraction below.
  if (!wanted || PictureWidth <= 0 || PictureHeight <= 0) return whole;
  const int64_t layoutW = layout.R - layout.L, layoutH = layout.B - layout.T;
  // Far beyond any real desktop; the products below stay within 64 bits.
  constexpr int64_t Limit = int64_t(1) << 24;
  if (layoutW <= 0 || layoutH <= 0 || layoutW > Limit || layoutH > Limit || PictureWidth > Limit ||
      PictureHeight > Limit)
    return whole;
  // The picture is the layout at one scale in both directions (the portal
  // draws every output at the largest scale); anything else is a picture of
  // something we do not know.
  // Logical sizes of fractional scales are rounded: a pixel's slack.
  if (std::llabs(int64_t(PictureWidth) * layoutH - int64_t(PictureHeight) * layoutW) >
      int64_t(PictureWidth) + PictureHeight)
    return whole;
  const TBox b = boxOf(*wanted);
  // Offsets count from the layout's own corner, which may be negative or beyond 0. Edges are
  // converted rather than sizes, so outputs that touch in the layout also touch in the picture.
  const auto x = [&](int64_t v) { return int32_t((v - layout.L) * PictureWidth / layoutW); };
  const auto y = [&](int64_t v) { return int32_t((v - layout.T) * PictureHeight / layoutH); };
  const TRect area{x(b.L), y(b.T), x(b.R), y(b.B)};
  return area.Width() > 0 && area.Height() > 0 ? area : whole;
}

} // namespace ui::wayland
