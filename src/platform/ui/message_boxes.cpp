/*
 * Builds each QMessageBox from the platform's icon and button enums and turns the pressed Qt
 * button back into the 1 to 7 answer codes. The standard buttons are added one at a time so that
 * each can carry its Spanish label. show() normalises line breaks and forces plain text. It also
 * makes the first listed button the default and picks the escape button before running the box
 * modally.
 */
#include "platform/ui/message_boxes.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace kov {
namespace {

QMessageBox::Icon qtIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::kInformation:
      return QMessageBox::Information;
    case MessageIcon::kQuestion:
      return QMessageBox::Question;
    case MessageIcon::kExclamation:
      return QMessageBox::Warning;
    case MessageIcon::kCritical:
      return QMessageBox::Critical;
    case MessageIcon::kNone:
      break;
  }
  // kNone, and any value outside the enum, gives no icon.
  return QMessageBox::NoIcon;
}

QList<QMessageBox::StandardButton> qtButtons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kOk:
      return {QMessageBox::Ok};
    case MessageButtons::kOkCancel:
      return {QMessageBox::Ok, QMessageBox::Cancel};
    case MessageButtons::kYesNo:
      return {QMessageBox::Yes, QMessageBox::No};
    case MessageButtons::kYesNoCancel:
      return {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel};
    case MessageButtons::kRetryCancel:
      return {QMessageBox::Retry, QMessageBox::Cancel};
  }
  // This fallback for a value outside the enum keeps the list non-empty, so list.first() in show()
  // stays valid.
  return {QMessageBox::Ok};
}

// Spanish texts of the standard buttons, set on each box so that they do
// not depend on the translations installed.
QString spanishText(QMessageBox::StandardButton b) {
  switch (b) {
    case QMessageBox::Ok:
      return QStringLiteral("Aceptar");
    case QMessageBox::Cancel:
      return QStringLiteral("Cancelar");
    case QMessageBox::Yes:
      return QStringLiteral("Sí");
    case QMessageBox::No:
      return QStringLiteral("No");
    case QMessageBox::Retry:
      return QStringLiteral("Reintentar");
    default:
      // Buttons that show() never adds get an empty text.
      return {};
  }
}

int answerCode(int standardButton) {
  switch (standardButton) {
    case QMessageBox::Ok:
      return kAnswerOk;
    case QMessageBox::Cancel:
      return kAnswerCancel;
    case QMessageBox::Abort:
      return kAnswerAbort;
    case QMessageBox::Retry:
      return kAnswerRetry;
    case QMessageBox::Ignore:
      return kAnswerIgnore;
    case QMessageBox::Yes:
      return kAnswerYes;
    case QMessageBox::No:
      return kAnswerNo;
    default:
      // Any other button value counts as Cancel.
      return kAnswerCancel;
  }
}

}  // namespace

QString QtMessageBoxes::displayText(const QString& text) {
  QString out = text;
  // CR LF is folded before lone CR, so "a\r\nb" becomes "a\nb" and not "a\n\nb".
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(u'\r', u'\n');
  return out;
}

int QtMessageBoxes::show(const QString& title, const QString& text, MessageIcon icon,
                         MessageButtons buttons) {
  QMessageBox box(qtIcon(icon), title, displayText(text), QMessageBox::NoButton, parent_);
  // Plain text keeps characters such as "<" and "&" in a message from being read as markup.
  box.setTextFormat(Qt::PlainText);
  box.setObjectName(QStringLiteral("MsgBox"));
  QList<QMessageBox::StandardButton> list = qtButtons(buttons);
  for (QMessageBox::StandardButton b : list) {
    box.addButton(b);
    box.button(b)->setText(spanishText(b));
  }
  box.setDefaultButton(list.first());
  // Escape and the close box answer Cancel when there is one, else the only button.
  if (list.contains(QMessageBox::Cancel))
    box.setEscapeButton(QMessageBox::Cancel);
  else if (list.size() == 1)
    box.setEscapeButton(list.first());
  // exec() returns the standard button pressed even though its label was replaced. answerCode maps
  // it, so Yes gives 6 and No gives 7.
  return answerCode(box.exec());
}
}  // namespace kov
