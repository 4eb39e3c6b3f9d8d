#include "launcher/artwork/pictures.h"

#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>
#include <cstring>

namespace kov::artwork {

namespace {

constexpr char kMark[4] = {'K', 'P', 'X', '1'};
constexpr qsizetype kHeaderSize = 16;

quint32 numberAt(QByteArrayView data, qsizetype offset) {
  return qFromLittleEndian<quint32>(data.data() + offset);
}

bool keptAsIs(QImage::Format format) {
  return format != QImage::Format_Invalid && format != QImage::Format_Mono &&
         format != QImage::Format_MonoLSB && format != QImage::Format_Indexed8 &&
         format < QImage::NImageFormats;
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
  if (data.size() < kHeaderSize || std::memcmp(data.data(), kMark, sizeof kMark) != 0) {
    return {};
  }
  const quint32 width = numberAt(data, 4);
  const quint32 height = numberAt(data, 8);
  const quint32 format = numberAt(data, 12);
  if (width == 0 || height == 0 || width > 1u << 15 || height > 1u << 15 ||
      !keptAsIs(static_cast<QImage::Format>(format))) {
    return {};
  }
  QImage picture(static_cast<int>(width), static_cast<int>(height),
                 static_cast<QImage::Format>(format));
  if (picture.isNull() || data.size() != kHeaderSize + picture.sizeInBytes()) return {};
  std::memcpy(picture.bits(), data.data() + kHeaderSize, picture.sizeInBytes());
  return picture;
}

}  // namespace kov::artwork
