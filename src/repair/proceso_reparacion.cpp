// ProcesoReparacion: the repair-and-compact run of RepararBD. Each database
// of the partition is repaired in place, compacted into a scratch file at
// the root of its drive and put back; the first error ends the run.
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>

#include "platform/ado/database_password.h"
#include "platform/clock/clock.h"
#include "platform/platform.h"
#include "platform/ui/message_boxes.h"
#include "platform/ui/mouse_pointer.h"
#include "platform/winfs/winfs.h"
#include "repair/database_maintenance.h"
#include "repair/reparar_bd.h"

namespace kov {
namespace {

constexpr double kSecondsPerDay = 24 * 60 * 60;

// How often a long engine call lets the window's events run.
constexpr qint64 kEventsEveryMs = 50;

// Scratch files, at the root of the current drive.
const QString kCompacted = QStringLiteral("\\Mdb1.MDB");
const QString kScratchFiles[] = {QStringLiteral("\\MDB2.CPY"), QStringLiteral("\\MDB1.MDB"),
                                 QStringLiteral("\\MDB1.LDB")};
const QString kCopy = QStringLiteral("\\MDB2.CPY");
const QString kCompactedUpper = QStringLiteral("\\MDB1.MDB");

const char* const kApplicationCodes[] = {"HOX", "ZUM", "YOL", "VOQ"};

QString ucase(const QString& text) {
  QString upper = text;
  for (QChar& c : upper) c = c.toUpper();
  return upper;
}

// Clears the run's flag when the run ends, however it ends.
class RunningFlag {
 public:
  explicit RunningFlag(bool& flag) : flag_(flag) { flag_ = true; }
  ~RunningFlag() { flag_ = false; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void RepararBD::ProcesoReparacion() {
  if (running_) return;
  Status status;
  {
    RunningFlag flag(running_);
    // Long engine calls keep the dialog painted, taking no input meanwhile.
    QElapsedTimer sinceEvents;
    sinceEvents.start();
    maintenance_.progress = [&sinceEvents] {
      if (sinceEvents.elapsed() < kEventsEveryMs) return;
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      sinceEvents.restart();
    };
    platform_.mousePointer.set(kPointerHourglass);
    LbMsg->clear();
    LbMsg->show();
    connect_ = QStringLiteral(";pwd=") + databasePassword(platform_.profile);
    partition_ = ConBarra(Cmp[0]->text());
    status = ProcesarBaseDatos(QStringLiteral("GEN%1.MDB").arg(SufijoEjercicio));
    for (int i = 0; status.ok() && i < static_cast<int>(cCh.size()); ++i) {
      if (cCh[i]->isChecked()) {
        status = ProcesarBaseDatos(QLatin1String(kApplicationCodes[i]) +
                                   QStringLiteral("%1.MDB").arg(SufijoEjercicio));
      }
    }
    connect_.clear();
    maintenance_.progress = nullptr;
    if (status.ok()) {
      LbMsg->clear();
      LbMsg->hide();
      platform_.mousePointer.set(kPointerDefault);
      platform_.messageBoxes.inform(QStringLiteral("Información"),
                                    QStringLiteral("FINAL DEL PROCESO DE REPARACIÓN."));
    } else {
      LbMsg->hide();
      MostrarError(windowTitle() + QStringLiteral(": ProcesoReparacion"), status);
    }
  }
  if (closePending_) {
    closePending_ = false;
    reject();
  }
}

void RepararBD::showProgress(const QString& text) {
  LbMsg->setText(text);
  LbMsg->adjustSize();
  LbMsg->repaint();
}

Status RepararBD::ProcesarBaseDatos(const QString& name) {
  LbMsg->clear();
  const QString path = ucase(partition_ + name);
  if (!ExisteFichero(path)) return Status::OK();  // skipped without a message
  showProgress(QStringLiteral("Analizando ... ") + QStringLiteral("    ") + path);
  KOV_RETURN_IF_ERROR(maintenance_.repair(path));
  KOV_RETURN_IF_ERROR(Esperar(0.4));
  showProgress(QStringLiteral("Compactando ... ") + path);
  WinFs& fs = platform_.fs;
  KOV_RETURN_IF_ERROR(fs.changeDrive(path.left(2)));
  // leftovers of an earlier run
  for (const QString& scratch : kScratchFiles) {
    if (ExisteFichero(scratch)) KOV_RETURN_IF_ERROR(fs.removeFile(scratch));
  }
  KOV_RETURN_IF_ERROR(maintenance_.compact(path, kCompacted, connect_));
  KOV_RETURN_IF_ERROR(fs.copyFile(path, kCopy));
  // in one step, so the database is never half-written
  KOV_RETURN_IF_ERROR(maintenance_.replace(kCompactedUpper, path));
  for (const QString& scratch : kScratchFiles) {
    if (ExisteFichero(scratch)) KOV_RETURN_IF_ERROR(fs.removeFile(scratch));
  }
  return Esperar(0.2);
}

Status RepararBD::Esperar(double seconds) {
  Clock& clock = platform_.clock;
  const double start = clock.secondsSinceMidnight();
  for (;;) {
    double elapsed = clock.secondsSinceMidnight() - start;
    if (elapsed < 0) elapsed += kSecondsPerDay;  // the clock passed midnight
    // the clock counts whole milliseconds: less than one left is the end
    if (seconds - elapsed < 0.001) break;
    clock.wait(seconds - elapsed);
  }
  return Status::OK();
}

}  // namespace kov
