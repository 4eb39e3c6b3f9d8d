// Times the repair dialog's run over the real engine: each Jet fixture (and
// generated databases of the sizes given) in turn as GEN25.MDB of a
// temporary prefix, run through the dialog with its pauses. Prints, per
// database, the run's seconds and those of its repair, compaction and
// replacement.
// Usage: repair_run_timing FIXTURES_DIR [SIZE_MB...]
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "generator.h"
#include "platform/jet/write/memory_file.h"
#include "platform/platform.h"
#include "platform/ui/message_boxes.h"
#include "repair/database_maintenance.h"
#include "repair/reparar_bd.h"
#include "reparar_bd_controls.h"
#include "scripted_message_boxes.h"
#include "test_env.h"

namespace fs = std::filesystem;
using namespace kov;

namespace {

// Passes the calls on, adding up the seconds of each kind.
class TimedMaintenance final : public DatabaseMaintenance {
 public:
  // Wraps the dialog's engine by reference, so `inner` must outlive the wrapper; in runOne the
  // DaoMaintenance is declared just before it on the same stack frame.
  explicit TimedMaintenance(DatabaseMaintenance& inner) : inner_(inner) {}
  // Indices 0, 1 and 2 match the kind that repair, compact and replace pass to timed. The times
  // are summed and never reset, so a database that takes several calls of one kind gets their
  // total.
  double seconds[3] = {0, 0, 0};  // repair, compaction, replacement

  Status repair(const QString& database) override {
    return timed(0, [&] { return inner_.repair(database); });
  }
  Status compact(const QString& source, const QString& destination,
                 const QString& connect) override {
    return timed(1, [&] { return inner_.compact(source, destination, connect); });
  }
  Status replace(const QString& compacted, const QString& database) override {
    return timed(2, [&] { return inner_.replace(compacted, database); });
  }

 private:
  template <class F>
  Status timed(int kind, F work) {
    // The dialog hands its progress callback to this wrapper, not to the wrapped engine. Copying
    // it in before the work lets the engine report progress to the dialog while it runs. Clearing
    // it afterwards keeps the engine from calling it once the call has returned.
    inner_.progress = progress;
    QElapsedTimer timer;
    timer.start();
    Status s = work();
    // nsecsElapsed is in nanoseconds; for example, 1,500,000,000 ns adds 1.5 s to the kind's
    // total.
    seconds[kind] += timer.nsecsElapsed() / 1e9;
    inner_.progress = nullptr;
    return s;
  }
  DatabaseMaintenance& inner_;
};

// Runs the dialog once over a copy of `database` and prints one line of timings. It returns true
// only if exactly two boxes were shown and the second one is the end-of-run text. A non-empty
// `password` is written as ClaveBD in KOV.Ini.
bool runOne(const fs::path& database, const std::string& label, const std::string& password) {
  test::WorkingDirectoryGuard cwd;
  test::TempPrefix prefix;
  const fs::path datos = prefix.driveC() / "Datos";
  fs::create_directories(datos);
  // copy_file throws if the target already exists; each call gets a fresh TempPrefix, so Datos
  // starts empty.
  fs::copy_file(database, datos / "GEN25.MDB");
  // 0644 makes the copy writable whatever mode the source file has, so the run can replace it.
  fs::permissions(datos / "GEN25.MDB", fs::perms(0644));
  if (!password.empty())
    test::writeFile(prefix.driveC() / "windows" / "KOV.Ini",
                    "[General]\r\nClaveBD=" + password + "\r\n");
  ScriptedMessageBoxes boxes;
  RealPlatform real(prefix.path(), PlatformOverrides{.messageBoxes = &boxes});
  DaoMaintenance dao(real.platform());
  TimedMaintenance timed(dao);
  RepararBD dialog(real.platform(), nullptr, &timed);
  dialog.show();
  // Set to 25, the number in the name of the copied GEN25.MDB.
  dialog.SufijoEjercicio = 25;
  test::cmp(dialog)->setText("C:\\Datos");
  // Clears every box first, then ticks only box 0; apart from GEN25.MDB no database exists under
  // this prefix.
  for (QCheckBox* box : test::cCh(dialog)) box->setChecked(false);
  test::cCh(dialog, 0)->setChecked(true);
  // The single Yes answers the confirmation box; the box that follows is only recorded.
  boxes.enqueue(kAnswerYes);
  QElapsedTimer timer;
  timer.start();
  // Returns once the run has ended, so `total` covers the whole run, including the dialog's
  // pauses.
  dialog.IniciarReparacion();
  const double total = timer.nsecsElapsed() / 1e9;
  const bool ok = boxes.boxes().size() == 2 &&
                  boxes.boxes()[1].text == QStringLiteral("FINAL DEL PROCESO DE REPARACIÓN.");
  // The second figure subtracts a fixed 0.6 s; for example, a total of 2.100 s prints 1.500.
  std::printf("%-34s %10ju bytes: %6.3f s por la base (%.3f s sin las pausas de 0,6 s): "
              "reparar %.3f, compactar %.3f, reemplazar %.3f%s\n",
              label.c_str(), static_cast<std::uintmax_t>(fs::file_size(database)), total,
              total - 0.6, timed.seconds[0], timed.seconds[1], timed.seconds[2],
              ok ? "" : "  (FALLÓ)");
  // A failed run prints the second box's text, which holds the error that stopped it.
  if (!ok && boxes.boxes().size() > 1) std::printf("  %s\n", qPrintable(boxes.boxes()[1].text));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // This has to be set before QApplication is built, so that no display is needed.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Exit code 2 means the fixtures folder was not given.
  if (argc < 2) {
    std::fprintf(stderr, "uso: repair_run_timing CARPETA_DE_FIXTURES [MB...]\n");
    return 2;
  }
  bool ok = true;
  std::vector<fs::path> fixtures;
  for (const auto& e : fs::directory_iterator(argv[1]))
    if (e.path().extension() == ".mdb") fixtures.push_back(e.path());
  // Sorting makes the runs go in file-name order, since directory_iterator gives no order.
  std::sort(fixtures.begin(), fixtures.end());
  // runOne comes before `&& ok`, so every fixture runs even after one fails; the other order would
  // short-circuit and skip the rest.
  for (const fs::path& f : fixtures) ok = runOne(f, f.filename().string(),
               // the one fixture with a password has "password"
               f.filename().string().find("with-password") != std::string::npos ? "password"
                                                                               : "") &&
         ok;
  for (int i = 2; i < argc; ++i) {
    test::TempDir dir;
    jetgen::Options options;
    // Megabytes become bytes by shifting left 20 bits; for example, "8" gives 8,388,608. An
    // argument that is not a number gives 0.
    options.targetBytes = std::strtoull(argv[i], nullptr, 10) << 20;
    options.deletedShare = 0.2;
    options.password = "tolku";
    jet::MemoryFile file;
    // A failed generation exits with 1 at once and skips any later sizes.
    if (!jetgen::generate(file, options).ok()) return 1;
    const fs::path path = dir.path() / "generada.mdb";
    // The temporary ofstream closes at the end of this statement, so the file is complete before
    // runOne copies it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.bytes().data()),
               static_cast<std::streamsize>(file.bytes().size()));
    ok = runOne(path, "generada " + std::string(argv[i]) + " MB", "") && ok;
  }
  // The exit code is 0 only if every fixture and every generated database ran through.
  return ok ? 0 : 1;
}
