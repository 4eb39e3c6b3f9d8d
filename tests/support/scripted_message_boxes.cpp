/*
 * ScriptedMessageBoxes answers each box with the next queued answer or, once the queue is empty,
 * with the box's first button, and records every box together with its answer.
 */
#include "scripted_message_boxes.h"

namespace kov {
namespace {

// A box left unanswered by the script gets its first button.
int firstAnswer(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk:
    case MessageButtons::kOkCancel:
      return kAnswerOk;
    case MessageButtons::kYesNo:
    case MessageButtons::kYesNoCancel:
      return kAnswerYes;
    case MessageButtons::kRetryCancel:
      return kAnswerRetry;
  }
  return kAnswerOk;
}

}  // namespace

int ScriptedMessageBoxes::show(const QString& title, const QString& text, MessageIcon icon,
                               MessageButtons buttons) {
  // Queued answers are used in order, whatever buttons the box has.
  int answer = answers_.isEmpty() ? firstAnswer(buttons) : answers_.takeFirst();
  boxes_.append(Box{title, text, icon, buttons, answer});
  return answer;
}

}  // namespace kov
