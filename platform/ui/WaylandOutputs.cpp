#include "platform/ui/WaylandOutputs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <wayland-client.h>

namespace ui::wayland {

namespace {

struct TState {
  std::vector<std::pair<wl_output *, TOutput>> Outputs;
};

TOutput *Find(TState &State, wl_output *Output) {
  for (auto &o : State.Outputs)
    if (o.first == Output) return &o.second;
  return nullptr;
}

void OnGeometry(void *, wl_output *, int32_t, int32_t, int32_t, int32_t, int32_t, const char *,
                const char *, int32_t) {}
void OnMode(void *, wl_output *, uint32_t, int32_t, int32_t, int32_t) {}
void OnDone(void *, wl_output *) {}
void OnScale(void *Data, wl_output *Output, int32_t Factor) {
  if (TOutput *o = Find(*static_cast<TState *>(Data), Output)) o->Scale = std::max(1, Factor);
}
void OnName(void *Data, wl_output *Output, const char *Name) {
  if (TOutput *o = Find(*static_cast<TState *>(Data), Output)) o->Name = Name ? Name : "";
}
void OnDescription(void *, wl_output *, const char *) {}

const wl_output_listener OutputListener = {OnGeometry, OnMode, OnDone,
                                           OnScale,    OnName, OnDescription};

void OnGlobal(void *Data, wl_registry *Registry, uint32_t Id, const char *Interface,
              uint32_t Version) {
  if (std::strcmp(Interface, wl_output_interface.name) != 0 || Version < 2) return;
  auto *State = static_cast<TState *>(Data);
  auto *Output = static_cast<wl_output *>(
      wl_registry_bind(Registry, Id, &wl_output_interface, std::min<uint32_t>(Version, 4)));
  State->Outputs.push_back({Output, TOutput{}});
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
  wl_display_roundtrip(Display);
  std::vector<TOutput> Result;
  for (auto &o : State.Outputs) {
    Result.push_back(o.second);
    if (wl_output_get_version(o.first) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
      wl_output_release(o.first);
    else
      wl_output_destroy(o.first);
  }
  wl_registry_destroy(Registry);
  wl_display_disconnect(Display);
  return Result;
}

TQtScaling QtScalingFor(const std::vector<TOutput> &Outputs) {
  TQtScaling Scaling;
  if (Outputs.empty()) return Scaling;
  const auto Factor = [](int32_t Scale) {
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.9g", 1.0 / Scale);
    return std::string(Text);
  };
  const bool Same = std::all_of(Outputs.begin(), Outputs.end(),
                                [&](const TOutput &o) { return o.Scale == Outputs[0].Scale; });
  if (Same) {
    if (Outputs[0].Scale != 1) Scaling.ScaleFactor = Factor(Outputs[0].Scale);
    return Scaling;
  }
  for (const TOutput &o : Outputs) {
    if (o.Name.empty()) continue;
    if (!Scaling.ScreenScaleFactors.empty()) Scaling.ScreenScaleFactors += ';';
    Scaling.ScreenScaleFactors += o.Name + "=" + Factor(o.Scale);
  }
  return Scaling;
}

} // namespace ui::wayland
