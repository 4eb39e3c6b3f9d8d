/*
 * Implements the picker's drive, directory and file lists over WinFs. DriveList keeps letters_ in
 * step with its entries and remembers selected_, so changed() fires only on a real move.
 * DirectoryList rebuilds ancestors_ and subdirectories_ from path_ in fill(), puts the ancestors
 * first and the subdirectories after them, and stores each row's indent for IndentDelegate to
 * paint. FileList lists the folder again each time its path or pattern is set.
 */
#include "directories/list_controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStyle>
#include <QStyledItemDelegate>

#include "platform/winfs/winfs.h"

namespace kov {

namespace {

// The pixel indent of each entry, set by fill() and read by IndentDelegate.
constexpr int kIndentRole = Qt::UserRole + 1;
constexpr int kIndentStep = 10;  // pixels per level of the directory list

// Draws an entry moved right by its level.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem moved(option);
    // Only the left edge moves, so icon and text start further right: 20 pixels at level 2.
    moved.rect.setLeft(moved.rect.left() + index.data(kIndentRole).toInt());
    QStyledItemDelegate::paint(painter, moved, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // The width grows by the same amount, so indented entries keep their full text.
    size.rwidth() += index.data(kIndentRole).toInt();
    return size;
  }
};

// "c:" or "C: [label]": a drive named by its letter, as the drive list gives it.
const QRegularExpression& driveText() {
  // After the colon comes either the end or a space, so "c:" and "c: [label]" match but "c:\kov"
  // goes to fullPath as a path.
  static const QRegularExpression re(QStringLiteral("^([A-Za-z]):(\\s.*)?$"));
  return re;
}

QString withBackslash(const QString& folder) {
  // "C:\" stays as it is and "C:\KOV" becomes "C:\KOV\", so joining never doubles the root's
  // backslash.
  return folder.endsWith(u'\\') ? folder : folder + u'\\';
}

}  // namespace

// ---- DriveList --------------------------------------------------------------

DriveList::DriveList(const WinFs& fs, QWidget* parent) : QComboBox(parent), fs_(fs) {
  // Entry i of the combo box is drive letters_[i].
  letters_ = fs_.drives();
  for (QChar letter : letters_) addItem(entryText(letter));
  // When the current drive is not among the letters, indexOf gives -1 and no entry is selected.
  selected_ = letters_.indexOf(fs_.currentDrive());
  setCurrentIndex(selected_);
  // Connected after the first selection, so construction emits no changed().
  connect(this, &QComboBox::currentIndexChanged, this, &DriveList::select);
}

QString DriveList::entryText(QChar letter) const {
  QString text = QString(letter.toLower()) + u':';
  const QString label = fs_.volumeLabel(letter);
  if (!label.isEmpty()) text += QStringLiteral(" [") + label + u']';
  return text;
}

Status DriveList::setDrive(const QString& text) {
  // Only the first character counts: "c: [SISTEMA]" and "C:\KOV" both select C, and empty text is
  // an error.
  const int index = text.isEmpty() ? -1 : letters_.indexOf(text[0].toUpper());
  if (index < 0) return Error::runtime(kErrDeviceUnavailable);
  setCurrentIndex(index);  // raises changed() through select() when it moves
  return Status::OK();
}

void DriveList::select(int index) {
  // An unchanged index emits nothing, which is what ends the loop of handlers that set each
  // other's lists.
  if (index == selected_ || index < 0) return;
  selected_ = index;
  emit changed();
}

// ---- DirectoryList ----------------------------------------------------------

DirectoryList::DirectoryList(const WinFs& fs, QWidget* parent) : QListWidget(parent), fs_(fs) {
  setItemDelegate(new IndentDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
}

Status DirectoryList::setPath(const QString& text) {
  QString full;
  if (const auto m = driveText().match(text); m.hasMatch()) {
    // A drive alone opens that drive's current directory, not its root.
    const QChar letter = m.captured(1)[0].toUpper();
    if (!fs_.driveRoot(letter).ok()) return Error::runtime(kErrDeviceUnavailable);
    full = fs_.currentDirectory(letter);
  } else {
    Result<QString> resolved = fs_.fullPath(text);
    if (!resolved.ok()) return resolved.error();
    full = *resolved;
  }
  if (!fs_.driveRoot(full[0]).ok()) return Error::runtime(kErrDeviceUnavailable);
  if (!fs_.directoryExists(full)) return Error::runtime(kErrPathNotFound);
  Result<QString> spelt = fs_.actualPath(full);
  // When the on-disk spelling cannot be read, the spelling as resolved is kept.
  if (spelt.ok()) full = *spelt;
  // Comparing without case lets "c:\kov" match an open "C:\KOV", so nothing is refilled and no
  // changed() is emitted.
  if (full.compare(path_, Qt::CaseInsensitive) == 0) return Status::OK();
  path_ = full;
  fill();
  emit changed();
  return Status::OK();
}

QString DirectoryList::entry(int index) const {
  if (index < 0 && -index <= ancestors_.size()) return ancestors_[ancestors_.size() + index];
  if (index >= 0 && index < subdirectories_.size()) return subdirectories_[index];
  return {};
}

// With two ancestors, index -1 is row 1 and subdirectory 0 is row 2.
int DirectoryList::rowOf(int index) const { return ancestors_.size() + index; }
int DirectoryList::indexOfRow(int row) const { return row - ancestors_.size(); }

void DirectoryList::fill() {
  ancestors_.clear();
  subdirectories_.clear();
  const QString root = path_.left(3);  // "C:\"
  ancestors_ << root;
  // "C:\KOV\DATOS" gives the parts KOV and DATOS, so the ancestors become C:\, C:\KOV and
  // C:\KOV\DATOS.
  const QStringList parts = path_.mid(3).split(u'\\', Qt::SkipEmptyParts);
  QString walked = root;
  for (const QString& part : parts) {
    walked = withBackslash(walked) + part;
    ancestors_ << walked;
  }
  // A folder that cannot be read lists nothing below it.
  Result<QStringList> names = fs_.list(withBackslash(path_) + u'*', kAttrDirectory);
  if (names.ok()) {
    for (const QString& name : *names) {
      if (name == u"." || name == u"..") continue;
      const QString child = withBackslash(path_) + name;
      // Each name is checked again, so only existing directories are kept as subdirectories.
      if (fs_.directoryExists(child)) subdirectories_ << child;
    }
  }

  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  clear();
  for (int level = 0; level < ancestors_.size(); ++level) {
    const QString& p = ancestors_[level];
    // The root shows as its whole lowercased text ("c:\"), and each other ancestor shows only its
    // last name.
    auto* item = new QListWidgetItem(open, level == 0 ? p.toLower() : p.section(u'\\', -1), this);
    item->setData(kIndentRole, level * kIndentStep);
  }
  for (const QString& p : subdirectories_) {
    auto* item = new QListWidgetItem(closed, p.section(u'\\', -1), this);
    // Subdirectories sit one level below the open directory: 30 pixels when there are three
    // ancestors.
    item->setData(kIndentRole, static_cast<int>(ancestors_.size()) * kIndentStep);
  }
  // This selection comes from code, so clicked() is not emitted and listIndex() reports -1, the
  // open directory.
  listIndex_ = -1;
  setCurrentRow(rowOf(-1));
  scrollToItem(currentItem());
}

void DirectoryList::selectByUser(int row) {
  if (row < 0 || row >= count()) return;
  listIndex_ = indexOfRow(row);
  emit clicked();
}

void DirectoryList::mousePressEvent(QMouseEvent* event) {
  // The base class runs first, so the clicked item is already current when it is reported.
  QListWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // A click on empty space reports nothing; a click on the item already selected reports it again.
  if (QListWidgetItem* item = itemAt(event->position().toPoint())) selectByUser(row(item));
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  const int before = currentRow();
  QListWidget::keyPressEvent(event);
  // Only keys that move the current row count as a selection by the user.
  if (currentRow() != before) selectByUser(currentRow());
}

// ---- FileList ---------------------------------------------------------------

FileList::FileList(const WinFs& fs, QWidget* parent) : QListWidget(parent), fs_(fs) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::setPath(const QString& path) {
  path_ = path;
  fill();
}

void FileList::setPattern(const QString& pattern) {
  pattern_ = pattern;
  fill();
}

QStringList FileList::names() const {
  QStringList out;
  for (int i = 0; i < count(); ++i) out << item(i)->text();
  return out;
}

void FileList::fill() {
  clear();
  // With no path set the list stays empty and nothing is read.
  if (path_.isEmpty()) return;
  // ordinary files only; a folder that cannot be read shows none
  Result<QStringList> files = fs_.list(withBackslash(path_) + pattern_, kAttrNormal);
  if (files.ok()) addItems(*files);
}

}  // namespace kov
