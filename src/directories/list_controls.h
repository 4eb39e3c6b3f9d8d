// The drive, directory and file lists of the directory picker, over the
// Windows namespace. Each list raises its change event only when a value
// set from code or by the user differs from the one it holds, inside the
// call that sets it; the handlers that react by setting other lists rely on
// that to end.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QString>
#include <QStringList>

#include "platform/status.h"

namespace kov {

class WinFs;

// The drives of the prefix, shown as "c:" followed by " [label]" when the
// drive has a label. Its value is the text of the selected entry.
class DriveList : public QComboBox {
  Q_OBJECT

 public:
  DriveList(const WinFs& fs, QWidget* parent = nullptr);

  // The selected entry's text, e.g. "c: [SISTEMA]".
  QString drive() const { return currentText(); }
  // Selects the drive named by the first letter of `text`; 68 when the
  // prefix has no such drive (the selection stays).
  Status setDrive(const QString& text);
  // The entry text of drive `letter`.
  QString entryText(QChar letter) const;

 signals:
  void changed();  // the selected drive changed, by code or by the user

 private:
  void select(int index);

  const WinFs& fs_;
  QList<QChar> letters_;
  int selected_ = -1;
};

// The open directory, its ancestors and its subdirectories. Entry index -1
// is the open directory, -2 its parent and so on up to the root; the
// subdirectories are 0 to count() - 1. Hidden folders are not listed; a
// folder that cannot be read lists no subdirectories.
class DirectoryList : public QListWidget {
  Q_OBJECT

 public:
  DirectoryList(const WinFs& fs, QWidget* parent = nullptr);

  // The open directory, spelt as on disk; "C:\" at a drive root, else no
  // final backslash.
  const QString& path() const { return path_; }
  // Opens `text`: a path (absolute or relative to the current directory)
  // or a drive given as its letter and colon, optionally followed by the
  // drive list's label ("c: [SISTEMA]"), which opens that drive's current
  // directory. 76 when it is not an existing directory, 68 for a drive that
  // is not available; the list stays where it was.
  Status setPath(const QString& text);

  // The selected entry (-1, the open directory, after each change of path).
  int listIndex() const { return listIndex_; }
  // Full path of entry `index`; empty when there is none.
  QString entry(int index) const;
  // Number of subdirectories (entries 0 and up).
  int subdirectoryCount() const { return subdirectories_.size(); }
  // Number of entries from the root to the open directory (index -1 and below).
  int ancestorCount() const { return ancestors_.size(); }

 signals:
  void changed();  // the open directory changed
  void clicked();  // the user selected an entry, with the mouse or the keys

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill();
  int rowOf(int index) const;
  int indexOfRow(int row) const;
  void selectByUser(int row);

  const WinFs& fs_;
  QString path_;
  QStringList ancestors_;       // full paths, the root first, the open directory last
  QStringList subdirectories_;  // full paths, sorted ignoring case
  int listIndex_ = -1;
};

// The ordinary files of a folder that match a pattern ("*.*" unless set).
class FileList : public QListWidget {
  Q_OBJECT

 public:
  FileList(const WinFs& fs, QWidget* parent = nullptr);

  const QString& path() const { return path_; }
  void setPath(const QString& path);
  const QString& pattern() const { return pattern_; }
  void setPattern(const QString& pattern);
  // The names shown, in order.
  QStringList names() const;

 private:
  void fill();

  const WinFs& fs_;
  QString path_;
  QString pattern_ = QStringLiteral("*.*");
};

}  // namespace kov
