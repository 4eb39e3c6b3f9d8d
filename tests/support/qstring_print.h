// Readable QStrings in GoogleTest's failure messages.
#pragma once

#include <QString>
#include <ostream>

// Found by argument-dependent lookup, beside QString.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}
