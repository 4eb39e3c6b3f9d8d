// Activation of another program's top-level window by its title, through
// the window manager (EWMH: _NET_CLIENT_LIST, _NET_WM_NAME, _NET_ACTIVE_WINDOW).
// The X connection is opened for each call, so a missing display is an
// ordinary error and nothing is kept between calls.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "platform/process/processes.h"

namespace kov {
namespace {

Error noWindow(const QString& title) {
  return Error::runtime(
      kErrInvalidCall,
      QStringLiteral("No hay ninguna ventana abierta con el título «%1».").arg(title).toStdString());
}

Error noDesktop(const char* why) {
  return Error::runtime(
      kErrInvalidCall,
      std::string("No se puede acceder a las ventanas del escritorio: ") + why + ".");
}

struct ConnectionCloser {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// Interned EWMH atoms for one connection; wiped on destruction.
class Ewmh {
 public:
  explicit Ewmh(xcb_connection_t* c) {
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(c, &ewmh_);
    ready_ = cookies && xcb_ewmh_init_atoms_replies(&ewmh_, cookies, nullptr);
  }
  ~Ewmh() {
    if (ready_) xcb_ewmh_connection_wipe(&ewmh_);
  }
  Ewmh(const Ewmh&) = delete;
  Ewmh& operator=(const Ewmh&) = delete;

  bool ready() const { return ready_; }
  xcb_ewmh_connection_t* get() { return &ewmh_; }

 private:
  xcb_ewmh_connection_t ewmh_{};
  bool ready_ = false;
};

// Managed top-level windows, the one on top first when the window manager
// publishes the stacking order (as the Windows window list is ordered),
// otherwise in the order the manager lists them.
std::optional<std::vector<xcb_window_t>> clientWindows(Ewmh& ewmh, int screen) {
  xcb_ewmh_get_windows_reply_t list;
  if (xcb_ewmh_get_client_list_stacking_reply(
          ewmh.get(), xcb_ewmh_get_client_list_stacking(ewmh.get(), screen), &list, nullptr)) {
    std::vector<xcb_window_t> windows(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return std::vector<xcb_window_t>(windows.rbegin(), windows.rend());
  }
  if (xcb_ewmh_get_client_list_reply(ewmh.get(), xcb_ewmh_get_client_list(ewmh.get(), screen),
                                     &list, nullptr)) {
    std::vector<xcb_window_t> windows(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return windows;
  }
  return std::nullopt;
}

// Asks for every title at once, then collects the answers: _NET_WM_NAME
// (UTF-8) when the window has one, else WM_NAME (Latin-1).
std::vector<QString> windowTitles(xcb_connection_t* c, Ewmh& ewmh,
                                  const std::vector<xcb_window_t>& windows) {
  std::vector<xcb_get_property_cookie_t> netNames, names;
  netNames.reserve(windows.size());
  names.reserve(windows.size());
  for (xcb_window_t w : windows) {
    netNames.push_back(xcb_ewmh_get_wm_name(ewmh.get(), w));
    names.push_back(xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                     1 << 16));
  }
  std::vector<QString> titles;
  titles.reserve(windows.size());
  for (size_t i = 0; i < windows.size(); ++i) {
    std::optional<QString> title;
    xcb_ewmh_get_utf8_strings_reply_t utf8;
    if (xcb_ewmh_get_wm_name_reply(ewmh.get(), netNames[i], &utf8, nullptr)) {
      title = QString::fromUtf8(utf8.strings, static_cast<qsizetype>(utf8.strings_len));
      xcb_ewmh_get_utf8_strings_reply_wipe(&utf8);
    }
    Reply<xcb_get_property_reply_t> plain(xcb_get_property_reply(c, names[i], nullptr));
    if (!title && plain && plain->format == 8) {
      title = QString::fromLatin1(static_cast<const char*>(xcb_get_property_value(plain.get())),
                                  xcb_get_property_value_length(plain.get()));
    }
    titles.push_back(title.value_or(QString()));
  }
  return titles;
}

}  // namespace

Status DesktopProcesses::activate(const QString& title) {
  if (title.isEmpty()) return noWindow(title);

  int screen = 0;
  Connection conn(xcb_connect(nullptr, &screen));
  if (!conn || xcb_connection_has_error(conn.get())) return noDesktop("no hay pantalla X");
  Ewmh ewmh(conn.get());
  if (!ewmh.ready()) return noDesktop("el servidor X no responde");

  std::optional<std::vector<xcb_window_t>> windows = clientWindows(ewmh, screen);
  if (!windows) return noDesktop("no hay un gestor de ventanas compatible");
  std::vector<QString> titles = windowTitles(conn.get(), ewmh, *windows);

  std::optional<xcb_window_t> chosen;
  for (size_t i = 0; i < windows->size() && !chosen; ++i) {
    if (titles[i] == title) chosen = (*windows)[i];
  }
  for (size_t i = 0; i < windows->size() && !chosen; ++i) {
    if (titles[i].startsWith(title)) chosen = (*windows)[i];
  }
  if (!chosen) return noWindow(title);

  // Source 2 ("pager"): a request made on the user's behalf, which window
  // managers honour without focus-stealing checks. _NET_WM_STATE is never
  // touched, so a maximised window stays maximised.
  xcb_ewmh_request_change_active_window(ewmh.get(), screen, *chosen,
                                        XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER, XCB_CURRENT_TIME,
                                        XCB_WINDOW_NONE);
  // A round trip makes sure the request has reached the server before the
  // connection closes.
  Reply<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(conn.get(), xcb_get_input_focus(conn.get()), nullptr));
  if (!sync || xcb_connection_has_error(conn.get())) return noDesktop("se ha perdido la conexión");
  return Status::OK();
}

}  // namespace kov
