// RepararBD: the modal dialog that repairs and compacts the year's databases
// of a data partition: the choice of applications and partition, the checks
// and the confirmation, and the run (ProcesoReparacion) that repairs,
// compacts and replaces each database.
#pragma once

#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>

#include "common/formulario_modal.h"
#include "platform/status.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QPainter;
class QPixmap;

namespace kov {

class DatabaseMaintenance;

class RepararBD : public FormularioModal {
  Q_OBJECT

 public:
  // Loads the dialog (its load handler runs here). `maintenance` does the
  // databases' repair, compaction and replacement; null: the DAO engine of
  // `platform`. It must outlive the dialog.
  RepararBD(Platform& platform, QWidget* parent = nullptr,
            DatabaseMaintenance* maintenance = nullptr);
  ~RepararBD() override;

  // The pictures of ImSel(0) (15 x 18) and ImAyuda (199 x 61); ImAyuda is
  // drawn for a screen of `devicePixelRatio` (its size stays 199 x 61 in
  // device-independent pixels).
  static QPixmap imSelPicture();
  static QPixmap imAyudaPicture(qreal devicePixelRatio = 1.0);
  // Paints ImAyuda's picture on `painter`, in its own 199 x 61 units.
  static void paintImAyuda(QPainter& painter);

  // Path with a final backslash added when missing, after removing the
  // trailing spaces ("" gives "\").
  static QString ConBarra(QString path);
  // -1 when a search for plain files finds `path`, else 0.
  qint16 ExisteFichero(const QString& path) const;
  // -1 when a search with the directory attribute finds `path`, 0 when it
  // finds nothing or the path is not found (76), else the error number.
  qint16 ExisteDirectorio(const QString& path) const;
  // -1 when any of the five databases lies in the partition of Cmp(0).
  qint16 ExistenBasesDatos() const;
  // Tells the user about `error`, naming `proceso`; pointer to the default.
  void MostrarError(const QString& proceso, const Status& error);

  void OpExaminar(int i);
  void IniciarReparacion();
  void ProcesoReparacion();

  // True while ProcesoReparacion runs.
  bool running() const { return running_; }

  // The year's two last digits, in the databases' names; set by the first
  // activation.
  qint16 SufijoEjercicio = 0;

 protected:
  void Form_Activate() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Unload: pointer to the default. During a run the dialog stays open and
  // closes once the run has ended.
  void done(int result) override;

 private:
  void createControls();
  void CmOp_Click(int index);
  Status ProcesarBaseDatos(const QString& name);
  Status Esperar(double seconds);
  void showProgress(const QString& text);
  // The partition of Cmp(0) when it does not start with a drive letter and
  // a colon: its full path when it names an existing folder of a drive, else
  // empty.
  QString resolvedPartition(const QString& text) const;

  // Controls, with the names of the system; each has its objectName
  // ("cCh(0)", "Cmp(0)" ...), by which tests find it.
  std::array<QCheckBox*, 4> cCh{};
  std::array<QLabel*, 4> LbPunto{};  // beside cCh(0..3): "LbPunto(15)", (12), (16), (14)
  std::array<QLabel*, 1> Lb{};
  std::array<QLineEdit*, 1> Cmp{};
  std::array<QLabel*, 1> ImSel{};
  std::array<QPushButton*, 2> CmOp{};
  QLabel* LbMsg = nullptr;
  QLabel* ImAyuda = nullptr;
  std::array<QWidget*, 2> Shape1{};

  std::unique_ptr<DatabaseMaintenance> ownMaintenance_;
  DatabaseMaintenance& maintenance_;
  QString partition_;  // the run's partition, read once at its start
  QString connect_;    // the run's password connect string
  bool running_ = false;
  bool closePending_ = false;  // a close asked for during a run
};

}  // namespace kov
