/*
 * Decodes picture files by their extension and turns pictures into and out of a flat byte form:
 * the header, then QImage's raw rows. layoutOf checks a buffer once; deserialize copies its rows
 * into a new image, while wrap points an image straight at them and copies only when they are
 * misaligned.
 */
#include "launcher/artwork/pictures.h"

#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>
#include <cstring>
#include <optional>

namespace kov::artwork {

namespace {

constexpr char kMark[4] = {'K', 'P', 'X', '1'};
constexpr qsizetype kHeaderSize = 16;

quint32 numberAt(QByteArrayView data, qsizetype offset) {
  return qFromLittleEndian<quint32>(data.data() + offset);
}

// Formats that serialize stores unchanged; mono and 8-bit indexed ones are converted first, since
// the header has no room for a colour table.
bool keptAsIs(QImage::Format format) {
  return format != QImage::Format_Invalid && format != QImage::Format_Mono &&
         format != QImage::Format_MonoLSB && format != QImage::Format_Indexed8 &&
         format < QImage::NImageFormats;
}

// What the header of `data` says, when it is one serialize() writes and the
// rows it announces are all there.
struct Layout {
  int width;
  int height;
  QImage::Format format;
  qsizetype bytesPerLine;  // rows padded to 32 bits, as QImage has them
};

std::optional<Layout> layoutOf(QByteArrayView data) {
  if (data.size() < kHeaderSize || std::memcmp(data.data(), kMark, sizeof kMark) != 0) {
    return std::nullopt;
  }
  const quint32 width = numberAt(data, 4);
  const quint32 height = numberAt(data, 8);
  const auto format = static_cast<QImage::Format>(numberAt(data, 12));
  // Each side is capped at 32768 so that width times depth cannot overflow, and a format number
  // outside QImage's list is refused.
  if (width == 0 || height == 0 || width > 1u << 15 || height > 1u << 15 || !keptAsIs(format)) {
    return std::nullopt;
  }
  const qsizetype depth = QImage::toPixelFormat(format).bitsPerPixel();
  // Rows are padded to whole 32-bit words: width 3 in a 24-bit format gives (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const qsizetype bytesPerLine = (width * depth + 31) / 32 * 4;
  // The length must match exactly, so cut-off or padded data is refused.
  if (data.size() != kHeaderSize + bytesPerLine * height) return std::nullopt;
  return Layout{static_cast<int>(width), static_cast<int>(height), format, bytesPerLine};
}

}  // namespace

QImage decode(const QString& path) {
  QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
  reader.setAutoDetectImageFormat(false);
  return reader.read();
}

QByteArray serialize(const QImage& picture) {
  if (picture.isNull()) return {};
  QImage kept = picture;
  if (!keptAsIs(kept.format())) {
    kept = kept.convertToFormat(kept.hasAlphaChannel() ? QImage::Format_ARGB32
                                                       : QImage::Format_RGB32);
  }
  QByteArray data(kHeaderSize + kept.sizeInBytes(), Qt::Uninitialized);
  char* out = data.data();
  std::memcpy(out, kMark, sizeof kMark);
  qToLittleEndian<quint32>(kept.width(), out + 4);
  qToLittleEndian<quint32>(kept.height(), out + 8);
  qToLittleEndian<quint32>(kept.format(), out + 12);
  std::memcpy(out + kHeaderSize, kept.constBits(), kept.sizeInBytes());
  return data;
}

QImage deserialize(QByteArrayView data) {
  const std::optional<Layout> layout = layoutOf(data);
  if (!layout) return {};
  QImage picture(layout->width, layout->height, layout->format);
  // A stride other than the header's, or a failed allocation, would make the copy wrong.
  if (picture.isNull() || picture.bytesPerLine() != layout->bytesPerLine) return {};
  std::memcpy(picture.bits(), data.data() + kHeaderSize, picture.sizeInBytes());
  return picture;
}

QImage wrap(QByteArrayView data) {
  const std::optional<Layout> layout = layoutOf(data);
  if (!layout) return {};
  const auto* pixels = reinterpret_cast<const uchar*>(data.data() + kHeaderSize);
  // QImage needs its rows on 4-byte boundaries; otherwise a private copy is made.
  if (reinterpret_cast<quintptr>(pixels) % 4 != 0) return deserialize(data);
  return QImage(pixels, layout->width, layout->height, layout->bytesPerLine, layout->format);
}

}  // namespace kov::artwork
