// The screen-wide pointer is one value: whatever was set before, at most one
// application override cursor is active, and the default removes it.

#include "platform/ui/mouse_pointer.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>

namespace {

// The shape of the override cursor; -1 when none is active.
int overrideShape() {
  const QCursor* c = QGuiApplication::overrideCursor();
  return c ? static_cast<int>(c->shape()) : -1;
}

// Number of override cursors stacked in Qt.
int overrideDepth() {
  int depth = 0;
  while (QGuiApplication::overrideCursor()) {
    QGuiApplication::restoreOverrideCursor();
    ++depth;
  }
  return depth;
}

TEST(MousePointerTest, IsOneValueNotAStack) {
  struct Step {
    int set;
    int value;
    int shape;
  } steps[] = {
      {11, 11, Qt::WaitCursor},       {11, 11, Qt::WaitCursor},
      {14, 14, Qt::WhatsThisCursor},  {0, 0, -1},
      {0, 0, -1},                     {11, 11, Qt::WaitCursor},
      {99, 0, -1},                    // unknown codes count as the default
  };
  kov::MousePointer pointer;
  for (const Step& s : steps) {
    SCOPED_TRACE("set " + std::to_string(s.set));
    pointer.set(s.set);
    EXPECT_EQ(pointer.value(), s.value);
    EXPECT_EQ(overrideShape(), s.shape);
  }
}

TEST(MousePointerTest, RepeatedHourglassesLeaveOneOverride) {
  {
    kov::MousePointer pointer;
    pointer.set(11);
    pointer.set(13);
    pointer.set(11);
    EXPECT_EQ(overrideDepth(), 1);
  }
  kov::MousePointer pointer;
  pointer.set(11);
  {
    kov::MousePointer other;  // ends without an override of its own
  }
  EXPECT_EQ(overrideShape(), Qt::WaitCursor);
}

TEST(MousePointerTest, DestructionRemovesItsOverride) {
  {
    kov::MousePointer pointer;
    pointer.set(11);
  }
  EXPECT_EQ(overrideShape(), -1);
}

}  // namespace
