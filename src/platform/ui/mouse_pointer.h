// The screen-wide mouse pointer: one value, as Screen.MousePointer is, not a
// stack of overrides.
#pragma once

namespace kov {

enum PointerShape : int {
  kPointerDefault = 0,
  kPointerArrow = 1,
  kPointerCross = 2,
  kPointerIBeam = 3,
  kPointerIcon = 4,
  kPointerSize = 5,
  kPointerSizeNESW = 6,
  kPointerSizeNS = 7,
  kPointerSizeNWSE = 8,
  kPointerSizeWE = 9,
  kPointerUpArrow = 10,
  kPointerHourglass = 11,
  kPointerNoDrop = 12,
  kPointerArrowHourglass = 13,
  kPointerArrowQuestion = 14,
  kPointerSizeAll = 15,
};

class MousePointer {
 public:
  virtual ~MousePointer();
  // Sets the pointer every window of the program shows; kPointerDefault lets
  // each widget show its own. Unknown codes count as the default.
  virtual void set(int shape);
  int value() const { return value_; }

 private:
  int value_ = kPointerDefault;
  bool overridden_ = false;  // one QGuiApplication override cursor is active
};

}  // namespace kov
