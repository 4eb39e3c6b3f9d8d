// ScriptedMessageBoxes: message boxes for window tests, answered from a queue.
#pragma once

#include <QList>
#include <QString>

#include "platform/ui/message_boxes.h"

namespace kov {

// A stand-in for tests: answers from a queue and records every box.
class ScriptedMessageBoxes final : public MessageBoxes {
 public:
  struct Box {
    QString title;
    QString text;
    MessageIcon icon;
    MessageButtons buttons;
    int answer;
  };
  // Answers given in order; when the queue is empty a box is answered with
  // its first button (OK for kOk and kOkCancel, Yes for kYesNo...).
  void enqueue(int answer) { answers_.append(answer); }
  int show(const QString& title, const QString& text, MessageIcon icon,
           MessageButtons buttons) override;
  const QList<Box>& boxes() const { return boxes_; }
  void clear() {
    boxes_.clear();
    answers_.clear();
  }

 private:
  QList<int> answers_;
  QList<Box> boxes_;
};

}  // namespace kov
