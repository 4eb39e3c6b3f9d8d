// The compiled-in pictures: how a picture file is decoded, and the form its
// pixels are kept in when the build decodes it ahead (a start then copies
// them instead of decoding the file).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QString>

namespace kov::artwork {

// Decodes the picture file `path` in the format its name ends in. The format
// is never guessed from the content, so Qt loads no image plugin other than
// the one that format needs (guessing loads every plugin, SVG included).
QImage decode(const QString& path);

// The picture's pixels behind a 16-byte header: "KPX1", then width, height
// and QImage::Format as 32-bit little-endian numbers; then the rows as QImage
// lays them out. Indexed pictures are kept in the format QImage converts
// them to for the screen; a null picture gives an empty array.
QByteArray serialize(const QImage& picture);

// The picture `data` holds, in its own memory; null when `data` is not
// something serialize() made (wrong mark, format or length).
QImage deserialize(QByteArrayView data);

// The same picture over `data` itself, with no copy, when its rows lie on
// 32-bit boundaries as QImage needs (else as deserialize() gives it). `data`
// must then outlive the image and its copies: compiled-in data does. The
// image is read-only; painting on it, or on a pixmap made from it, works
// on a copy.
QImage wrap(QByteArrayView data);

}  // namespace kov::artwork
