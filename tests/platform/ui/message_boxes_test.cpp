// Message boxes: the real QMessageBox shown modally and answered by a timer
// that reads and presses it, and the scripted stand-in.

#include "platform/ui/message_boxes.h"
#include "scripted_message_boxes.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

using kov::MessageButtons;
using kov::MessageIcon;

// What the box looked like when it was answered.
struct Seen {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // texts, in the order of the box's button list
  // Empty when the box has no default button.
  QString defaultButton;
};

// Shows a box through QtMessageBoxes; once it is up, records it and runs
// `answer` on it.
int showAndAnswer(const QString& title, const QString& text, MessageIcon icon,
                  MessageButtons buttons, Seen* seen,
                  const std::function<void(QMessageBox*)>& answer) {
  // A zero-delay timer fires only once an event loop runs, here inside show()'s modal loop, so the
  // box is then the active modal widget. If none is active, nothing is recorded or pressed.
  QTimer::singleShot(0, [=]() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen->title = box->windowTitle();
    seen->text = box->text();
    seen->icon = box->icon();
    for (QAbstractButton* b : box->buttons()) seen->buttons << b->text();
    seen->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    answer(box);
  });
  kov::QtMessageBoxes boxes;
  // Blocks until the box is answered and returns the answer code.
  return boxes.show(title, text, icon, buttons);
}

// Returns the first button with exactly this text, or nullptr, in which case the row clicks
// nothing.
QAbstractButton* buttonWithText(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == text) return b;
  }
  return nullptr;
}

TEST(QtMessageBoxesTest, ShowsExactTextsWithSpanishButtonsAndAnswersTheButtonPressed) {
  // Qt's standard buttons would be English under this locale, so seeing Spanish texts shows they
  // come from QtMessageBoxes. Escape on a lone OK answers 1, the same as pressing it; on OK/Cancel
  // it answers 2, the cancel code.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  struct Row {
    const char* name;
    MessageIcon icon;
    MessageButtons buttons;
    QString press;  // button text to click; empty: press Escape
    int answer;
    QMessageBox::Icon qtIcon;
    QStringList texts;
  } rows[] = {
      {"ok", MessageIcon::kInformation, MessageButtons::kOk, "Aceptar", 1,
       QMessageBox::Information, {"Aceptar"}},
      {"escape on ok", MessageIcon::kInformation, MessageButtons::kOk, "", 1,
       QMessageBox::Information, {"Aceptar"}},
      {"yes", MessageIcon::kQuestion, MessageButtons::kYesNo, "Sí", 6, QMessageBox::Question,
       {"Sí", "No"}},
      {"no", MessageIcon::kQuestion, MessageButtons::kYesNo, "No", 7, QMessageBox::Question,
       {"Sí", "No"}},
      {"escape on ok/cancel", MessageIcon::kExclamation, MessageButtons::kOkCancel, "", 2,
       QMessageBox::Warning, {"Aceptar", "Cancelar"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Seen seen;
    // Each "\r\n" and each lone "\r" becomes one "\n", so "\r\r" yields an empty line between the
    // first and third.
    int answer = showAndAnswer("Información", "Primera línea\r\rTercera\r\nCuarta", r.icon,
                               r.buttons, &seen, [&](QMessageBox* box) {
                                 if (r.press.isEmpty()) {
                                   QTest::keyClick(box, Qt::Key_Escape);
                                 } else if (QAbstractButton* b = buttonWithText(box, r.press)) {
                                   b->click();
                                 }
                               });
    EXPECT_EQ(answer, r.answer);
    EXPECT_EQ(seen.title, "Información");
    EXPECT_EQ(seen.text, "Primera línea\n\nTercera\nCuarta");
    EXPECT_EQ(seen.icon, r.qtIcon);
    // The button list order is not checked, only the set of texts. The default button must be the
    // first listed text.
    QStringList sortedSeen = seen.buttons, sortedExpected = r.texts;
    sortedSeen.sort();
    sortedExpected.sort();
    EXPECT_EQ(sortedSeen, sortedExpected);
    EXPECT_EQ(seen.defaultButton, r.texts.first());
  }
  QLocale::setDefault(QLocale::system());
  // No top-level widget may remain once every box has been answered and closed.
  EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
}

// Markup is not interpreted: the tags and backslashes are shown as typed, and kNone maps to
// NoIcon.
TEST(QtMessageBoxesTest, TextIsShownAsPlainText) {
  Seen seen;
  QString shown;
  showAndAnswer("t", "<b>C:\\KOV\\</b>", MessageIcon::kNone, MessageButtons::kOk, &seen,
                [&](QMessageBox* box) {
                  EXPECT_EQ(box->textFormat(), Qt::PlainText);
                  box->accept();
                });
  EXPECT_EQ(seen.text, "<b>C:\\KOV\\</b>");
  EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
}

// The queued 7 is used first. After that, each box answers its first button's code: 6 for Yes/No,
// 1 for inform(), which records kInformation with kOk, and 4 for Retry/Cancel. Every box is
// recorded with its answer.
TEST(ScriptedMessageBoxesTest, AnswersFromTheQueueThenWithTheFirstButtonAndRecordsEveryBox) {
  kov::ScriptedMessageBoxes boxes;
  boxes.enqueue(7);
  EXPECT_EQ(boxes.show("Proceso", "¿Desea iniciar?", MessageIcon::kQuestion, MessageButtons::kYesNo), 7);
  EXPECT_EQ(boxes.show("Proceso", "¿Otra vez?", MessageIcon::kQuestion, MessageButtons::kYesNo), 6);
  EXPECT_EQ(boxes.inform("Información", "Hecho."), 1);
  EXPECT_EQ(boxes.show("x", "y", MessageIcon::kNone, MessageButtons::kRetryCancel), 4);
  ASSERT_EQ(boxes.boxes().size(), 4);
  const auto& first = boxes.boxes()[0];
  EXPECT_EQ(first.title, "Proceso");
  EXPECT_EQ(first.text, "¿Desea iniciar?");
  EXPECT_EQ(first.icon, MessageIcon::kQuestion);
  EXPECT_EQ(first.buttons, MessageButtons::kYesNo);
  EXPECT_EQ(first.answer, 7);
  EXPECT_EQ(boxes.boxes()[2].icon, MessageIcon::kInformation);
  EXPECT_EQ(boxes.boxes()[2].buttons, MessageButtons::kOk);
}

}  // namespace
