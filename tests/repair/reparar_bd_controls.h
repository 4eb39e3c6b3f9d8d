// The repair dialog's controls that its tests act on, found by objectName and
// named after the system's controls: cCh(i) "cCh(i)", cmp "Cmp(0)", cmOp(i)
// "CmOp(i)", lbMsg "LbMsg", imSel "ImSel(0)".
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPushButton>

#include "find_control.h"
#include "repair/reparar_bd.h"

namespace kov::test {

// The application check box `index` (0 to 3).
inline QCheckBox* cCh(const RepararBD& dialog, int index) {
  return control<QCheckBox>(dialog, QStringLiteral("cCh(%1)").arg(index));
}
// The four application check boxes, in index order.
inline QList<QCheckBox*> cCh(const RepararBD& dialog) {
  QList<QCheckBox*> boxes;
  for (int i = 0; i < 4; ++i) boxes << cCh(dialog, i);
  return boxes;
}
// The partition box.
inline QLineEdit* cmp(const RepararBD& dialog) {
  return control<QLineEdit>(dialog, QStringLiteral("Cmp(0)"));
}
// Button 0 "&Salir", button 1 "INICIO".
inline QPushButton* cmOp(const RepararBD& dialog, int index) {
  return control<QPushButton>(dialog, QStringLiteral("CmOp(%1)").arg(index));
}
// The progress line of a run.
inline QLabel* lbMsg(const RepararBD& dialog) {
  return control<QLabel>(dialog, QStringLiteral("LbMsg"));
}
// The picture that browses for a partition.
inline QLabel* imSel(const RepararBD& dialog) {
  return control<QLabel>(dialog, QStringLiteral("ImSel(0)"));
}

}  // namespace kov::test
