// CambiarDir: the modal dialog that shows, edits, checks and saves the
// programs directory and the data directory of KOV.Ini. The user types
// them, browses for them with SelecDir or opens them in the file manager;
// "&Aceptar" saves them once they pass their tests.
#pragma once

#include <QString>
#include <array>

#include "common/formulario_modal.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace kov {

class ClickableImage;
class RectangleOutline;

class CambiarDir : public FormularioModal {
  Q_OBJECT

 public:
  // Replacements for what a test cannot choose: the running executable's
  // directory (App.Path) and its file name without extension (App.EXEName).
  // Empty: the real ones.
  struct Environment {
    QString applicationDirectory;
    QString applicationExeName;
  };

  explicit CambiarDir(Platform& platform, QWidget* parent = nullptr);
  CambiarDir(Platform& platform, Environment environment, QWidget* parent = nullptr);

  // Checks and saves both directories: -1 when both were saved; 0 when a
  // test or a write failed (the user has been told, and the focus is on the
  // box to correct). The programs directory stays saved when only the data
  // directory fails.
  qint16 GrabarDirectorios();

 protected:
  void Form_Activate() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createControls();
  QString applicationDirectory() const;
  QString applicationExeName() const;
  void examinar(int index, const QString& inicio, const QString& patron);
  bool sePuedeGuardar(QLineEdit& caja);
  bool grabar(const QString& clave, QLineEdit& caja);

  // Handlers.
  void ExaminarProgramas();
  void ExaminarDatos();
  void Img_Click(int index);
  void CmOp_Click(int index);

  Environment environment_;

  // Controls, with the names of the system: Cmp(1) the programs directory,
  // Cmp(0) the data directory.
  std::array<QLabel*, 4> Lb{};  // Lb(2) and Lb(3)
  std::array<QLineEdit*, 2> Cmp{};
  std::array<ClickableImage*, 2> Img{};
  ClickableImage* Image1 = nullptr;           // browse for the data directory
  ClickableImage* Image2 = nullptr;           // browse for the programs directory
  std::array<RectangleOutline*, 2> Shape1{};  // Shape1(1)
  std::array<QPushButton*, 2> CmOp{};
};

}  // namespace kov
