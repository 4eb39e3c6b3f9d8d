// SelecDir: the modal directory picker. The user picks a drive and a
// directory in the lists, or types a path; "&Aceptar" hands the box's text
// back in DirectorioSeleccionado.
//
// Use: set the hourglass, construct, setTag(start), optionally
// setPattern("*.EXE"), exec(), then read DirectorioSeleccionado (empty:
// cancelled) and empty it after use.
#pragma once

#include <QString>
#include <array>

#include "common/formulario_modal.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kov {

class DriveList;
class DirectoryList;
class FileList;
class RectangleOutline;

// The picker's answer, shared by the whole program: emptied when the picker
// is activated, set by its "&Aceptar" to the text of its box.
extern QString DirectorioSeleccionado;

class SelecDir : public FormularioModal {
  Q_OBJECT

 public:
  // `parent`: the window that opens the picker, whose icon it takes.
  explicit SelecDir(Platform& platform, QWidget* parent = nullptr);

  // The start directory; when it names no existing directory the current
  // directory is used.
  void setTag(const QString& tag) { Tag = tag; }
  const QString& tag() const { return Tag; }
  // The file list's pattern ("*.*" unless set).
  void setPattern(const QString& pattern);

 protected:
  void Form_Activate() override;

 private:
  void createControls();

  // Handlers.
  void Cmp_Change();
  void Drive1_Change();
  void Dir1_Change();
  void Dir1_Click();
  void CmOp_Click(int index);

  // Controls, with the names of the system.
  std::array<QLabel*, 4> Lb{};
  DriveList* Drive1 = nullptr;
  QLabel* ImDir = nullptr;
  DirectoryList* Dir1 = nullptr;
  FileList* File1 = nullptr;
  QLineEdit* Cmp = nullptr;
  std::array<QPushButton*, 2> CmOp{};
  std::array<RectangleOutline*, 4> Shape1{};

  QString Tag;
};

}  // namespace kov
