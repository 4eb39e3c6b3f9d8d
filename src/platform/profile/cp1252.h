// Windows-1252 text: the code page of the settings file and of Jet 3 text.
#pragma once

#include <QByteArray>
#include <QString>

namespace kov::cp1252 {

// Bytes to text. The five bytes cp1252 leaves undefined (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) map to the C1 controls of the same value, as Windows does.
QString decode(const QByteArray& bytes);
// Text to bytes. A character cp1252 lacks becomes its best-fit letter (the
// base letter of an accented one, a few Greek capitals) or '?'.
QByteArray encode(const QString& text);
// Whether every character of `text` has a cp1252 byte (encode() then keeps it).
bool canEncode(const QString& text);

}  // namespace kov::cp1252
