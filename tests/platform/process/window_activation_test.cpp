// Activation by title on a real X display (Xvfb) with a real window manager
// (openbox), against windows of another process.
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/processes.h"
#include "platform/winfs/winfs.h"
#include "foreign_window.h"
#include "test_env.h"

namespace kov {
namespace {

// The first title is a prefix of the second, so a window with the second title also matches the
// first one by prefix.
const QString kRenta = QStringLiteral("Renta y Patrimonio - Ejercicio 2024");
const QString kRentaCliente = QStringLiteral("Renta y Patrimonio - Ejercicio 2024 - CLIENTE 1");

// The test's own view of the desktop, independent of the code under test.
class Desktop {
 public:
  // xcb_connect returns a connection object even when it fails, and that object still has to be
  // disconnected. On error, ok_ stays false and the EWMH atoms are never initialised.
  Desktop() {
    conn_ = xcb_connect(nullptr, &screen_);
    if (xcb_connection_has_error(conn_)) return;
    ok_ = xcb_ewmh_init_atoms_replies(&ewmh_, xcb_ewmh_init_atoms(conn_, &ewmh_), nullptr);
  }
  ~Desktop() {
    // The atom set is wiped only when it was initialised; disconnecting is needed in every case.
    if (ok_) xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(conn_);
  }
  bool ok() const { return ok_; }

  // Reads _NET_ACTIVE_WINDOW on the chosen screen's root. A failed or missing reply gives
  // XCB_WINDOW_NONE, which never equals a real window id.
  xcb_window_t activeWindow() {
    xcb_window_t w = XCB_WINDOW_NONE;
    if (!xcb_ewmh_get_active_window_reply(&ewmh_, xcb_ewmh_get_active_window(&ewmh_, screen_), &w,
                                          nullptr)) {
      return XCB_WINDOW_NONE;
    }
    return w;
  }
  // _NET_CLIENT_LIST holds the windows the window manager manages. They are copied out before the
  // reply is freed.
  std::vector<xcb_window_t> clients() {
    xcb_ewmh_get_windows_reply_t list;
    if (!xcb_ewmh_get_client_list_reply(&ewmh_, xcb_ewmh_get_client_list(&ewmh_, screen_), &list,
                                        nullptr)) {
      return {};
    }
    std::vector<xcb_window_t> all(list.windows, list.windows + list.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&list);
    return all;
  }
  std::vector<xcb_atom_t> states(xcb_window_t w) {
    xcb_ewmh_get_atoms_reply_t atoms;
    if (!xcb_ewmh_get_wm_state_reply(&ewmh_, xcb_ewmh_get_wm_state(&ewmh_, w), &atoms, nullptr)) {
      return {};
    }
    std::vector<xcb_atom_t> all(atoms.atoms, atoms.atoms + atoms.atoms_len);
    xcb_ewmh_get_atoms_reply_wipe(&atoms);
    return all;
  }
  // A window counts as maximised only when both the vertical and the horizontal flag are in its
  // _NET_WM_STATE.
  bool isMaximised(xcb_window_t w) {
    auto s = states(w);
    auto has = [&](xcb_atom_t a) { return std::find(s.begin(), s.end(), a) != s.end(); };
    return has(ewmh_._NET_WM_STATE_MAXIMIZED_VERT) && has(ewmh_._NET_WM_STATE_MAXIMIZED_HORZ);
  }
  // Leaves only a Latin-1 WM_NAME on `w`, as old X programs have.
  void setLatin1TitleOnly(xcb_window_t w, const QByteArray& latin1) {
    // Deleting _NET_WM_NAME first leaves WM_NAME, an 8-bit STRING property, as the window's only
    // title.
    xcb_delete_property(conn_, w, ewmh_._NET_WM_NAME);
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(latin1.size()), latin1.constData());
    // A request with a reply makes the server handle all earlier requests first, so both property
    // changes are in place when this returns. The reply itself is freed unread.
    free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
  }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_ewmh_connection_t ewmh_{};
  int screen_ = 0;
  bool ok_ = false;
};

// The titled-window program, ready once managed by the window manager and
// given the focus as it appears.
class ForeignWindow : public test::ForeignWindow {
 public:
  // A window is ready when it is in the managed client list and is also the active window. The
  // lambda captures desktop by reference, so the Desktop must outlive every use of the check.
  ForeignWindow(const QString& title, Desktop& desktop, const QStringList& extra = {})
      : test::ForeignWindow(
            QStringLiteral(KOV_TITLED_WINDOW), title,
            [&desktop](std::uint32_t id) {
              auto c = desktop.clients();
              return std::find(c.begin(), c.end(), id) != c.end() && desktop.activeWindow() == id;
            },
            extra) {}
};

class WindowActivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without DISPLAY the test is skipped. With DISPLAY set but unreachable, or without EWMH
    // atoms, it fails.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "sin pantalla X: ejecutar con with-xvfb.sh";
    ASSERT_TRUE(desktop_.ok());
  }

  test::TempPrefix prefix_;
  WinFs fs_{prefix_.path()};
  DesktopProcesses processes_{fs_};
  Desktop desktop_;
};

TEST_F(WindowActivationTest, ExactTitleWinsOverPrefixMatchWhateverTheOrder) {
  struct Case {
    const char* name;
    bool exactFirst;  // the exact-title window opened first (lower in the stack)
  };
  // Both stacking orders are run, so the exact-title window must win whether it lies above or
  // below the window matched by prefix.
  for (const Case& c : {Case{"exacta abajo", true}, Case{"exacta arriba", false}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ForeignWindow> exact, longer;
    if (c.exactFirst) {
      exact = std::make_unique<ForeignWindow>(kRenta, desktop_);
      longer = std::make_unique<ForeignWindow>(kRentaCliente, desktop_);
    } else {
      longer = std::make_unique<ForeignWindow>(kRentaCliente, desktop_);
      exact = std::make_unique<ForeignWindow>(kRenta, desktop_);
    }
    // This non-matching window opens last and takes the focus, so a passing check proves that
    // activate() changed the active window.
    ForeignWindow other(QStringLiteral("Otra ventana"), desktop_);
    ASSERT_TRUE(exact->ready() && longer->ready() && other.ready());

    ASSERT_TRUE(processes_.activate(kRenta).ok()) << "la ventana existe";
    // The window manager changes focus asynchronously, so the test waits first. It then checks
    // that the focus has stayed on the exact window.
    EXPECT_TRUE(test::waitFor([&] { return desktop_.activeWindow() == exact->id(); }));
    EXPECT_EQ(desktop_.activeWindow(), exact->id());
  }
}

TEST_F(WindowActivationTest, WindowWhoseTitleBeginsWithTheTextIsActivated) {
  ForeignWindow longer(kRentaCliente, desktop_);
  ForeignWindow other(QStringLiteral("Otra ventana"), desktop_);
  ASSERT_TRUE(longer.ready() && other.ready());

  ASSERT_TRUE(processes_.activate(kRenta).ok());
  // Only the longer title starts with kRenta, so the match can only be by prefix.
  EXPECT_TRUE(test::waitFor([&] { return desktop_.activeWindow() == longer.id(); }));
}

TEST_F(WindowActivationTest, NoMatchingWindowIsAnErrorAndChangesNothing) {
  ForeignWindow other(QStringLiteral("Otra ventana"), desktop_);
  // This window opens last, so it holds the focus. Its title differs from kRenta only in the year,
  // so it is neither an exact nor a prefix match.
  ForeignWindow similar(QStringLiteral("Renta y Patrimonio - Ejercicio 2023"), desktop_);
  ASSERT_TRUE(other.ready() && similar.ready());

  struct Case {
    const char* name;
    QString title;
  };
  // The search text must not be longer than the title, and an empty text is refused rather than
  // matching every window as a prefix.
  for (const Case& c : {Case{"ninguna empieza así", kRenta},
                        Case{"el texto es más largo que el título", QStringLiteral("Otra ventana 2")},
                        Case{"título vacío", QString()}}) {
    SCOPED_TRACE(c.name);
    Status s = processes_.activate(c.title);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.runtimeError(), kErrInvalidCall);
    EXPECT_FALSE(s.message().empty());
    // After each refused call the focus is still on the last opened window.
    EXPECT_EQ(desktop_.activeWindow(), similar.id());
  }
}

TEST_F(WindowActivationTest, MaximisedWindowStaysMaximised) {
  ForeignWindow big(kRenta, desktop_, {QStringLiteral("--maximized")});
  ASSERT_TRUE(big.ready());
  // The test waits until the window manager has applied the maximised state before opening the
  // other window; otherwise the final check could pass or fail by timing.
  ASSERT_TRUE(test::waitFor([&] { return desktop_.isMaximised(big.id()); }));
  ForeignWindow other(QStringLiteral("Otra ventana"), desktop_);
  ASSERT_TRUE(other.ready());

  ASSERT_TRUE(processes_.activate(kRenta).ok());
  EXPECT_TRUE(test::waitFor([&] { return desktop_.activeWindow() == big.id(); }));
  // Raising the window must not undo its maximised state.
  EXPECT_TRUE(desktop_.isMaximised(big.id()));
}

TEST_F(WindowActivationTest, Latin1WindowNameIsReadWhenThereIsNoUtf8Name) {
  ForeignWindow old(QStringLiteral("provisional"), desktop_);
  ASSERT_TRUE(old.ready());
  // The window is left with a title in Latin-1 bytes only, while activate() is given Unicode text.
  // The match therefore needs WM_NAME to be decoded as Latin-1.
  desktop_.setLatin1TitleOnly(old.id(), QByteArray("Facturaci\xf3n 2025"));
  ForeignWindow other(QStringLiteral("Otra ventana"), desktop_);
  ASSERT_TRUE(other.ready());

  ASSERT_TRUE(processes_.activate(QStringLiteral("Facturación 2025")).ok());
  EXPECT_TRUE(test::waitFor([&] { return desktop_.activeWindow() == old.id(); }));
}

// Runs without touching the display of the other tests.
TEST(WindowActivationWithoutDisplayTest, MissingOrUnreachableDisplayIsAnError) {
  // This test uses no fixture, so a missing DISPLAY does not skip it.
  test::TempPrefix prefix;
  WinFs fs(prefix.path());
  DesktopProcesses processes(fs);
  // qgetenv gives a null array when the variable is unset and an empty one when it is set to
  // empty. That lets the end restore either state exactly.
  const QByteArray saved = qgetenv("DISPLAY");
  struct Case {
    const char* name;
    const char* display;  // nullptr: unset
  };
  for (const Case& c : {Case{"sin DISPLAY", nullptr}, Case{"DISPLAY vacío", ""},
                        Case{"pantalla que no existe", ":4999"}}) {
    SCOPED_TRACE(c.name);
    if (c.display) {
      qputenv("DISPLAY", c.display);
    } else {
      qunsetenv("DISPLAY");
    }
    // Only EXPECT macros are used in the loop, so the restore below is always reached.
    Status s = processes.activate(kRenta);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.runtimeError(), kErrInvalidCall);
    EXPECT_NE(s.message().find("pantalla"), std::string::npos) << s.message();
  }
  if (saved.isNull()) {
    qunsetenv("DISPLAY");
  } else {
    qputenv("DISPLAY", saved);
  }
}

}  // namespace
}  // namespace kov
