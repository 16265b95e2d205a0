// A tool of the end-to-end tests on Wayland: starts a program the way a
// desktop's launcher does. It shows a window of its own (titled "launcher"),
// waits until the compositor makes it the active one, asks xdg-activation for
// a token on its behalf and runs the command it is given with the token in
// XDG_ACTIVATION_TOKEN, its window still in front. When the command ends it
// prints "exit CODE" and keeps its window, as a launcher's panel stays, until
// it is sent SIGTERM: what the compositor makes active then is what the
// started program asked for, not the next window once the launcher's is
// gone. Ends with 0 then; 77 where the compositor offers no xdg-activation,
// 2 on any failure.
//
//   kavro_launcher COMMAND [ARGUMENTS...]

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "xdg-activation-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

volatile sig_atomic_t gStop = 0;
void Stop(int) { gStop = 1; }

struct Launcher {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* shell = nullptr;
  xdg_activation_v1* activation = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* shellSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  bool configured = false;
  bool active = false;
  bool activeInNext = false;
  std::string token;
  bool tokenDone = false;
};

int Fail(const char* what) {
  std::fprintf(stderr, "kavro_launcher: %s\n", what);
  return 2;
}

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* l = static_cast<Launcher*>(data);
  auto bind = [&](const wl_interface* i, uint32_t v) { return wl_registry_bind(registry, name, i, v); };
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    l->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    l->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0)
    l->shell = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 1));
  else if (std::strcmp(interface, xdg_activation_v1_interface.name) == 0)
    l->activation = static_cast<xdg_activation_v1*>(bind(&xdg_activation_v1_interface, 1));
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry = {Global, GlobalRemove};

void Ping(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }
const xdg_wm_base_listener kShell = {Ping};

void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  auto* l = static_cast<Launcher*>(data);
  xdg_surface_ack_configure(surface, serial);
  l->configured = true;
  l->active = l->activeInNext;
  if (l->buffer) wl_surface_attach(l->surface, l->buffer, 0, 0);
  wl_surface_commit(l->surface);
}
const xdg_surface_listener kSurface = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t, int32_t, wl_array* states) {
  auto* l = static_cast<Launcher*>(data);
  l->activeInNext = false;
  const auto* s = static_cast<const uint32_t*>(states->data);
  for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
    if (s[i] == XDG_TOPLEVEL_STATE_ACTIVATED) l->activeInNext = true;
}
void ToplevelClose(void*, xdg_toplevel*) {}
// Bound at version 1: the later events never come.
const xdg_toplevel_listener kToplevel = {ToplevelConfigure, ToplevelClose, nullptr, nullptr};

void TokenDone(void* data, xdg_activation_token_v1*, const char* token) {
  auto* l = static_cast<Launcher*>(data);
  l->token = token;
  l->tokenDone = true;
}
const xdg_activation_token_v1_listener kToken = {TokenDone};

// Reads and dispatches what the compositor sends for at most timeoutMs.
bool DispatchFor(wl_display* display, int timeoutMs) {
  while (wl_display_prepare_read(display) != 0)
    if (wl_display_dispatch_pending(display) < 0) return false;
  wl_display_flush(display);
  pollfd p{wl_display_get_fd(display), POLLIN, 0};
  if (poll(&p, 1, timeoutMs) > 0) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
  }
  return wl_display_dispatch_pending(display) >= 0;
}

template <class Done>
bool DispatchUntil(wl_display* display, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end || !DispatchFor(display, 50)) return false;
  }
  return true;
}

wl_buffer* WhiteBuffer(wl_shm* shm, int width, int height) {
  const int stride = width * 4, size = stride * height;
  const int fd = memfd_create("kavro-launcher", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels == MAP_FAILED) return nullptr;
  std::memset(pixels, 0xff, size);
  munmap(pixels, size);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Fail("usage: kavro_launcher COMMAND [ARGUMENTS...]");
  struct sigaction stop {};
  stop.sa_handler = Stop;
  sigaction(SIGTERM, &stop, nullptr);
  Launcher l;
  l.display = wl_display_connect(nullptr);
  if (!l.display) return Fail("no Wayland display");
  wl_registry* registry = wl_display_get_registry(l.display);
  wl_registry_add_listener(registry, &kRegistry, &l);
  wl_display_roundtrip(l.display);
  if (!l.activation) {
    std::fprintf(stderr, "kavro_launcher: the compositor offers no xdg_activation_v1\n");
    return 77;
  }
  if (!l.compositor || !l.shm || !l.shell) return Fail("the compositor lacks a core interface");
  xdg_wm_base_add_listener(l.shell, &kShell, &l);

  l.buffer = WhiteBuffer(l.shm, 240, 120);
  if (!l.buffer) return Fail("no buffer");
  l.surface = wl_compositor_create_surface(l.compositor);
  l.shellSurface = xdg_wm_base_get_xdg_surface(l.shell, l.surface);
  xdg_surface_add_listener(l.shellSurface, &kSurface, &l);
  l.toplevel = xdg_surface_get_toplevel(l.shellSurface);
  xdg_toplevel_add_listener(l.toplevel, &kToplevel, &l);
  xdg_toplevel_set_title(l.toplevel, "launcher");
  xdg_toplevel_set_app_id(l.toplevel, "kavro-launcher");
  wl_surface_commit(l.surface);
  if (!DispatchUntil(l.display, [&] { return l.active; })) return Fail("the window was never made active");

  // The token is asked for by the active window; what it was asked for (the
  // surface, the seat's last input) is what the compositor weighs when the
  // started program hands it in.
  xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(l.activation);
  xdg_activation_token_v1_add_listener(request, &kToken, &l);
  xdg_activation_token_v1_set_surface(request, l.surface);
  xdg_activation_token_v1_commit(request);
  if (!DispatchUntil(l.display, [&] { return l.tokenDone; })) return Fail("no token came");
  xdg_activation_token_v1_destroy(request);
  if (l.token.empty()) return Fail("the compositor granted no token");

  const pid_t child = fork();
  if (child < 0) return Fail("fork failed");
  if (child == 0) {
    close(wl_display_get_fd(l.display));
    setenv("XDG_ACTIVATION_TOKEN", l.token.c_str(), 1);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (done < 0) return Fail("waitpid failed");
    if (!DispatchFor(l.display, 20)) return Fail("the compositor went away");
  }
  std::printf("exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  std::fflush(stdout);
  while (!gStop)
    if (!DispatchFor(l.display, 20)) return Fail("the compositor went away");
  wl_display_disconnect(l.display);
  return 0;
}

// The interfaces' descriptions, generated from the protocols' XML, built here
// (they are C) so that their names link as the headers above declare them.
#include "xdg-activation-v1-protocol.c"
#include "xdg-shell-protocol.c"
