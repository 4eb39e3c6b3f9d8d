// Finding a window's control by its objectName, as the window tests do: the
// windows keep their controls private and name each one.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QWidget>

namespace kov::test {

// The control of type T named `name` among the children of `window` (at any
// depth); when there is none, a test failure naming it and null.
template <typename T = QWidget>
T* control(const QWidget& window, const QString& name) {
  T* found = window.findChild<T*>(name);
  if (!found) {
    ADD_FAILURE() << "no control " << name.toStdString() << " in "
                  << window.objectName().toStdString();
  }
  return found;
}

}  // namespace kov::test
