// RecordingMousePointer: the real screen-wide pointer that also keeps every
// value set, for tests of the hourglass/default pairs around dialogs.
#pragma once

#include <QList>

#include "platform/ui/mouse_pointer.h"

namespace kov {

class RecordingMousePointer final : public MousePointer {
 public:
  void set(int shape) override {
    MousePointer::set(shape);
    history_.append(value());
  }
  // Every value set so far, in order.
  const QList<int>& history() const { return history_; }

 private:
  QList<int> history_;
};

}  // namespace kov
