// Modal message boxes: exact title, text, icon and buttons, answering the
// button pressed with the codes the windows test (OK 1 ... Yes 6, No 7).
#pragma once

#include <QList>
#include <QString>

class QWidget;

namespace kov {

enum class MessageIcon { kNone, kInformation, kQuestion, kExclamation, kCritical };
enum class MessageButtons { kOk, kOkCancel, kYesNo, kYesNoCancel, kRetryCancel };

// Answer codes.
enum MessageAnswer : int {
  kAnswerOk = 1,
  kAnswerCancel = 2,
  kAnswerAbort = 3,
  kAnswerRetry = 4,
  kAnswerIgnore = 5,
  kAnswerYes = 6,
  kAnswerNo = 7,
};

class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // Shows a modal box and returns the code of the button pressed. The first
  // button is the default one. A carriage return in `text` (with or without
  // a line feed after it) is a line break.
  virtual int show(const QString& title, const QString& text, MessageIcon icon,
                   MessageButtons buttons) = 0;
  // The common case: information icon, one OK button.
  int inform(const QString& title, const QString& text) {
    return show(title, text, MessageIcon::kInformation, MessageButtons::kOk);
  }
};

// The real boxes (QMessageBox), with the standard buttons in Spanish
// ("Aceptar", "Sí", "No", "Cancelar") whatever the system language.
class QtMessageBoxes final : public MessageBoxes {
 public:
  // `parent` (may be null) owns the boxes while they are shown.
  explicit QtMessageBoxes(QWidget* parent = nullptr) : parent_(parent) {}
  int show(const QString& title, const QString& text, MessageIcon icon,
           MessageButtons buttons) override;
  // The text as the box shows it: CR LF, lone CR and lone LF become "\n".
  static QString displayText(const QString& text);

 private:
  QWidget* parent_;
};

}  // namespace kov
