/*
 * Replaces the Windows font names with free families by a case-insensitive match on the trimmed
 * name. font() builds a QFont of that family at a fractional point size and weight.
 */
#include "platform/ui/fonts.h"

namespace kov::fonts {

QString family(const QString& name) {
  QString key = name.trimmed();
  if (key.compare(u"Arial", Qt::CaseInsensitive) == 0 ||
      key.compare(u"MS Sans Serif", Qt::CaseInsensitive) == 0 ||
      key.compare(u"Microsoft Sans Serif", Qt::CaseInsensitive) == 0) {
    return QStringLiteral("Liberation Sans");
  }
  if (key.compare(u"Verdana", Qt::CaseInsensitive) == 0) return QStringLiteral("DejaVu Sans");
  // An unmapped name is returned exactly as given, untrimmed.
  return name;
}

QFont font(const QString& name, double pointSize, bool bold) {
  QFont f(family(name));
  f.setPointSizeF(pointSize);
  f.setBold(bold);
  return f;
}

}  // namespace kov::fonts
