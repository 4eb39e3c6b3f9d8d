/*
 * Runs Qt's folder dialog over the host folders behind the drives, using WinFs to convert between
 * Windows paths and host paths. choose() picks a starting folder with startingFolder(), turns it
 * into a host path for the dialog and lists every drive root in the sidebar. It then maps the host
 * folder the user picked back to a Windows path and hands it to enter(), which makes it current. A
 * cancel, an empty selection or a folder that lies under no drive fails before the current
 * directory changes.
 */
#include "platform/ui/folder_chooser.h"

#include <QFileDialog>
#include <QUrl>

#include "platform/winfs/winfs.h"

namespace kov {

FolderChooser::~FolderChooser() = default;

QString QtFolderChooser::startingFolder(const WinFs& fs, const QString& startFolder) {
  // fullPath resolves relative input against the current drive and directory. Input it cannot
  // parse skips the upward walk and falls back to the current directory.
  Result<QString> full = fs.fullPath(startFolder.trimmed());
  if (full.ok()) {
    // the nearest folder that exists, going up
    QString candidate = *full;
    for (;;) {
      if (fs.directoryExists(candidate)) return candidate;
      const qsizetype cut = candidate.lastIndexOf(u'\\');
      // The walk stops at the drive root. For "C:\" the last backslash is at index 2 and the size
      // is 3. A cut below 2 means there is no backslash after the drive.
      if (cut < 2 || candidate.size() <= 3) break;
      // A cut at index 2 keeps the backslash, so "C:\KOV" becomes "C:\" and not "C:". A deeper cut
      // drops the tail, so "C:\KOV\DATOS" becomes "C:\KOV".
      candidate = cut == 2 ? candidate.left(3) : candidate.left(cut);
    }
  }
  return fs.currentDirectory();
}

Result<QString> QtFolderChooser::enter(WinFs& fs, const QString& chosen) {
  // changeDirectory runs chdir only when the folder is on the current drive. When the chosen drive
  // differs, changeDrive's sync is what moves the process there.
  KOV_RETURN_IF_ERROR(fs.changeDirectory(chosen));
  KOV_RETURN_IF_ERROR(fs.changeDrive(chosen));
  return fs.currentDirectory();
}

Result<QString> QtFolderChooser::choose(QWidget* parent, const QString& title,
                                        const QString& startFolder) {
  QFileDialog dialog(parent, title);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  // the drives of the prefix beside the folders
  QList<QUrl> drives;
  for (QChar letter : fs_.drives()) {
    Result<std::filesystem::path> root = fs_.driveRoot(letter);
    if (root.ok()) drives.append(QUrl::fromLocalFile(QString::fromStdString(root->string())));
  }
  dialog.setSidebarUrls(drives);
  Result<std::filesystem::path> start = fs_.toHost(startingFolder(fs_, startFolder));
  if (start.ok()) dialog.setDirectory(QString::fromStdString(start->string()));
  if (dialog.exec() != QDialog::Accepted)
    return Error::runtime(kErrCancelled, "Se ha cancelado la selección.");
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return Error::runtime(kErrCancelled, "Se ha cancelado la selección.");
  // toWindows answers an empty string for a host folder that lies under no drive root.
  const QString chosen = fs_.toWindows(std::filesystem::path(files.first().toStdString()));
  if (chosen.isEmpty()) return Error::runtime(kErrPathNotFound);
  return enter(fs_, chosen);
}

}  // namespace kov
