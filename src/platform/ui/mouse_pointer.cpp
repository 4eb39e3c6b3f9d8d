/*
 * Maps pointer codes to Qt cursor shapes and keeps the program-wide pointer as a single
 * application override cursor. set() records the value even when there is no QGuiApplication, so
 * value() still answers in a console or test process. The destructor pops the override only if
 * this object pushed it.
 */
#include "platform/ui/mouse_pointer.h"

#include <QCursor>
#include <QGuiApplication>

namespace kov {
namespace {

// The Qt cursor for a pointer code; false for the default pointer.
bool qtShape(int code, Qt::CursorShape* shape) {
  switch (code) {
    case kPointerArrow:
    // Icon has no Qt shape of its own and shows the arrow.
    case kPointerIcon:
      *shape = Qt::ArrowCursor;
      return true;
    case kPointerCross:
      *shape = Qt::CrossCursor;
      return true;
    case kPointerIBeam:
      *shape = Qt::IBeamCursor;
      return true;
    case kPointerSize:
    // Both size codes show the four-way move cursor.
    case kPointerSizeAll:
      *shape = Qt::SizeAllCursor;
      return true;
    case kPointerSizeNESW:
      *shape = Qt::SizeBDiagCursor;
      return true;
    case kPointerSizeNS:
      *shape = Qt::SizeVerCursor;
      return true;
    case kPointerSizeNWSE:
      *shape = Qt::SizeFDiagCursor;
      return true;
    case kPointerSizeWE:
      *shape = Qt::SizeHorCursor;
      return true;
    case kPointerUpArrow:
      *shape = Qt::UpArrowCursor;
      return true;
    case kPointerHourglass:
      *shape = Qt::WaitCursor;
      return true;
    case kPointerNoDrop:
      *shape = Qt::ForbiddenCursor;
      return true;
    case kPointerArrowHourglass:
      *shape = Qt::BusyCursor;
      return true;
    case kPointerArrowQuestion:
      *shape = Qt::WhatsThisCursor;
      return true;
    default:
      return false;
  }
}

bool haveGuiApplication() {
  // qobject_cast fails for a plain QCoreApplication or for no application at all, and cursor calls
  // are then skipped.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

MousePointer::~MousePointer() {
  if (overridden_ && haveGuiApplication()) QGuiApplication::restoreOverrideCursor();
}

void MousePointer::set(int code) {
  Qt::CursorShape shape = Qt::ArrowCursor;
  bool custom = qtShape(code, &shape);
  // An unknown code is stored as kPointerDefault, so value() only ever answers a code that has a
  // shape.
  value_ = custom ? code : kPointerDefault;
  if (!haveGuiApplication()) return;
  // Qt keeps a stack of override cursors; this keeps at most one on it.
  if (!custom) {
    // Pops an override only when this object pushed one, so an override set elsewhere is left in
    // place.
    if (overridden_) QGuiApplication::restoreOverrideCursor();
    overridden_ = false;
  } else if (overridden_) {
    // Replacing the top override instead of pushing a new one keeps the depth at one however often
    // set() is called.
    QGuiApplication::changeOverrideCursor(QCursor(shape));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(shape));
    overridden_ = true;
  }
}

}  // namespace kov
