// The fonts of the system's windows mapped to metric-compatible free fonts:
// Arial, MS Sans Serif and Microsoft Sans Serif -> Liberation Sans,
// Verdana -> DejaVu Sans. Point sizes stay as given.
#pragma once

#include <QFont>
#include <QString>

namespace kov::fonts {

// The free family used for `family` (case-insensitive); others unchanged.
QString family(const QString& family);
// A font of the mapped family at `pointSize` (e.g. 8.25), bold when asked.
QFont font(const QString& family, double pointSize, bool bold = false);

}  // namespace kov::fonts
