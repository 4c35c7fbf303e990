// Loaded with LD_PRELOAD into a Wayland client: every destruction of a
// wl_callback proxy waits a little before it happens, 30 ms on the main
// thread and 60 ms on any other. A client that can free one callback from two
// threads at once (a toolkit's event thread handling a frame callback while
// its main thread frees the same callback on hiding the window) then does so
// nearly every time instead of rarely; one that cannot is merely slower.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

struct wl_proxy;

const char *wl_proxy_get_class(struct wl_proxy *proxy);

static void pause_ms(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

static void (*real_destroy)(struct wl_proxy *);

__attribute__((constructor)) static void find_real(void) {
  real_destroy = (void (*)(struct wl_proxy *))dlsym(RTLD_NEXT, "wl_proxy_destroy");
}

void wl_proxy_destroy(struct wl_proxy *proxy) {
  if (proxy && strcmp(wl_proxy_get_class(proxy), "wl_callback") == 0)
    pause_ms(gettid() == getpid() ? 30 : 60);
  real_destroy(proxy);
}
