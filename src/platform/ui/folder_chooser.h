// Choosing a folder: a modal chooser that starts in a given folder, answers
// the chosen folder as a Windows path and moves the current drive and
// directory there, as the open-file dialog of the original platform did.
#pragma once

#include <QString>

#include "platform/status.h"

class QWidget;

namespace kov {

class WinFs;

// Runtime error of a chooser the user cancelled.
inline constexpr int kErrCancelled = 32755;

class FolderChooser {
 public:
  virtual ~FolderChooser();
  // Shows the chooser titled `title`, opened in `startFolder` (a Windows
  // path; its nearest existing folder, else the current directory). On a
  // confirmation the current drive and directory are the chosen folder and
  // the result is its path ("C:\KOV\DATOS", "D:\"). A cancel fails with
  // kErrCancelled; any other failure with its own number.
  virtual Result<QString> choose(QWidget* parent, const QString& title,
                                 const QString& startFolder) = 0;
};

// The real chooser: Qt's folder dialog over the host folders of the drives.
class QtFolderChooser final : public FolderChooser {
 public:
  explicit QtFolderChooser(WinFs& fs) : fs_(fs) {}
  Result<QString> choose(QWidget* parent, const QString& title,
                         const QString& startFolder) override;

  // The folder the chooser opens in for `startFolder`, as a Windows path.
  static QString startingFolder(const WinFs& fs, const QString& startFolder);
  // Makes `chosen` (a Windows path) the current drive and directory; the
  // chooser's answer, or why it cannot be made current.
  static Result<QString> enter(WinFs& fs, const QString& chosen);

 private:
  WinFs& fs_;
};

}  // namespace kov
