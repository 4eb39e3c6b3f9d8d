// Times a program's start: from just before it is spawned to the moment the X
// server maps its first top-level window (one whose _NET_WM_PID is the
// program's, so never the window manager's frame around it), and to the
// moment the program first draws into that window (the first DAMAGE report
// on it: a Qt window has no background of its own, so until then the user
// sees no content). Prints both, in milliseconds, and on standard error the
// size of the window it timed (so a caller can tell a dialog from the main
// window), then ends the program; reports a program that ends without
// showing a window.
// Usage: kov_startup_timer PROGRAM [ARG...]
// Output: MAPPED_MS PAINTED_MS
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

extern char** environ;

namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Asks for the structure events of `window` and the reports of drawing into
// it, and says whether it is already mapped.
bool watch(xcb_connection_t* conn, xcb_window_t window) {
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(conn, window, XCB_CW_EVENT_MASK, &mask);
  xcb_damage_create(conn, xcb_generate_id(conn), window,
                    XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  Reply<xcb_get_window_attributes_reply_t> attrs(
      xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, window), nullptr),
      &std::free);
  return attrs && attrs->map_state != XCB_MAP_STATE_UNMAPPED;
}

// Says whether `window` names `pid` as its owner in _NET_WM_PID (`atom`).
bool ownedBy(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t atom, pid_t pid) {
  Reply<xcb_get_property_reply_t> prop(
      xcb_get_property_reply(
          conn, xcb_get_property(conn, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
      &std::free);
  return prop && prop->format == 32 && xcb_get_property_value_length(prop.get()) == 4 &&
         *static_cast<const uint32_t*>(xcb_get_property_value(prop.get())) ==
             static_cast<uint32_t>(pid);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "uso: %s PROGRAMA [ARGUMENTO...]\n", argv[0]);
    return 2;
  }
  int screenNumber = 0;
  xcb_connection_t* conn = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(conn)) {
    std::fprintf(stderr, "sin pantalla X\n");
    return 2;
  }
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(conn, &xcb_damage_id);
  if (!damage || !damage->present) {
    std::fprintf(stderr, "la pantalla X no tiene la extensión DAMAGE\n");
    return 2;
  }
  Reply<xcb_damage_query_version_reply_t> version(
      xcb_damage_query_version_reply(conn, xcb_damage_query_version(conn, 1, 1), nullptr),
      &std::free);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  const xcb_window_t root = it.data->root;
  // New top-level windows are announced as children of the root (before the
  // window manager reparents them).
  const uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &rootMask);
  const char pidName[] = "_NET_WM_PID";
  Reply<xcb_intern_atom_reply_t> pidAtom(
      xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, sizeof pidName - 1, pidName), nullptr),
      &std::free);
  if (!version || !pidAtom) {
    std::fprintf(stderr, "sin pantalla X\n");
    return 2;
  }
  xcb_flush(conn);

  const auto start = std::chrono::steady_clock::now();
  const auto since = [&start] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
  };
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[1], nullptr, nullptr, argv + 1, environ) != 0) {
    std::perror("posix_spawn");
    return 2;
  }

  double mappedMs = -1;
  double paintedMs = -1;
  xcb_window_t timed = XCB_NONE;  // the program's window, once mapped
  std::set<xcb_window_t> drawn;   // windows drawn into so far
  bool ended = false;  // the program ended before showing a window
  while (paintedMs < 0 && !ended) {
    Reply<xcb_generic_event_t> event(xcb_poll_for_event(conn), &std::free);
    if (!event) {
      if (xcb_connection_has_error(conn)) break;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::fprintf(stderr, "el programa ha terminado sin mostrar una ventana (estado %d)\n",
                     status);
        ended = true;
        break;
      }
      if (mappedMs >= 0 && since() - mappedMs > 10000) {
        std::fprintf(stderr, "el programa no ha dibujado su ventana en 10 s\n");
        break;
      }
      pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
      poll(&fd, 1, 100);
      continue;
    }
    const uint8_t type = event->response_type & 0x7f;
    xcb_window_t mapped = XCB_NONE;
    if (type == XCB_CREATE_NOTIFY) {
      auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
      if (created->parent == root && !created->override_redirect) {
        if (watch(conn, created->window)) mapped = created->window;
        xcb_flush(conn);
      }
    } else if (type == XCB_MAP_NOTIFY) {
      auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
      if (!map->override_redirect && map->window != root) mapped = map->window;
    } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
      auto* notify = reinterpret_cast<xcb_damage_notify_event_t*>(event.get());
      drawn.insert(notify->drawable);
    }
    if (timed == XCB_NONE && mapped != XCB_NONE &&
        ownedBy(conn, mapped, pidAtom->atom, pid)) {
      timed = mapped;
      mappedMs = since();
    }
    if (timed != XCB_NONE && drawn.count(timed) != 0) paintedMs = since();
  }
  if (timed != XCB_NONE) {
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(conn, xcb_get_geometry(conn, timed), nullptr), &std::free);
    if (geometry) std::fprintf(stderr, "ventana %ux%u\n", geometry->width, geometry->height);
  }
  if (!ended) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  xcb_disconnect(conn);
  if (paintedMs < 0) return 1;
  std::printf("%.1f %.1f\n", mappedMs, paintedMs);
  return 0;
}
