// The compiled-in pictures: the form the build keeps decoded pixels in, and
// that every picture the window shows is compiled in decoded, with exactly
// the pixels of its file.
#include "launcher/artwork/pictures.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QResource>
#include <QtEndian>

#include "launcher/kov_inicio.h"
#include "qstring_print.h"

namespace kov {
namespace {

QImage patterned(int width, int height, QImage::Format format) {
  QImage image(width, height, QImage::Format_ARGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each channel depends on the position, so misplaced rows or columns show. For example,
      // pixel (1, 2) gets red 40, green 140, blue 39 and alpha 246. Across the 7 columns used
      // here, alpha stays between 255 and 201.
      image.setPixel(x, y, qRgba(x * 40 % 256, y * 70 % 256, (x + y) * 13 % 256, 255 - x * 9));
    }
  }
  return image.convertToFormat(format);
}

// Each source format must round-trip to the format listed beside it, with the same pixels once
// both are seen as ARGB32; Indexed8 comes back as ARGB32 rather than as a colour table.
TEST(ArtworkPictures, KeptPixelsComeBackAsTheyWere) {
  const struct {
    QImage::Format format;
    QImage::Format kept;
  } cases[] = {
      {QImage::Format_RGB32, QImage::Format_RGB32},
      {QImage::Format_ARGB32, QImage::Format_ARGB32},
      {QImage::Format_ARGB32_Premultiplied, QImage::Format_ARGB32_Premultiplied},
      {QImage::Format_RGB888, QImage::Format_RGB888},  // rows padded to 32 bits
      {QImage::Format_Indexed8, QImage::Format_ARGB32},  // no colour table to keep
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    const QImage original = patterned(7, 5, c.format);
    const QImage back = artwork::deserialize(artwork::serialize(original));
    ASSERT_FALSE(back.isNull());
    EXPECT_EQ(back.format(), c.kept);
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32),
              original.convertToFormat(QImage::Format_ARGB32));
  }
  // A null image serializes to no bytes at all, not to a header with zero sizes.
  EXPECT_TRUE(artwork::serialize(QImage()).isEmpty());
}

TEST(ArtworkPictures, AnythingElseIsNoPicture) {
  const QByteArray good = artwork::serialize(patterned(3, 2, QImage::Format_RGB32));
  // Overwrites one little-endian 32-bit number in a copy of a valid encoding. The case names take
  // offsets 4, 8 and 12 as width, height and format, after a 4-byte mark.
  const auto withNumber = [&good](int offset, quint32 value) {
    QByteArray data = good;
    qToLittleEndian<quint32>(value, data.data() + offset);
    return data;
  };
  const struct {
    const char* what;
    QByteArray data;
  } cases[] = {
      {"empty", QByteArray()},
      {"header only", good.left(16)},
      {"one byte short", good.chopped(1)},
      {"one byte over", good + '\0'},
      {"another mark", QByteArray("KPX2") + good.mid(4)},
      {"no width", withNumber(4, 0)},
      {"no height", withNumber(8, 0)},
      {"huge width", withNumber(4, 1u << 31)},
      {"indexed format", withNumber(12, QImage::Format_Indexed8)},
      {"unknown format", withNumber(12, QImage::NImageFormats)},
  };
  // The unaltered bytes must decode, so each rejection below comes from its one change alone.
  ASSERT_FALSE(artwork::deserialize(good).isNull());
  for (const auto& c : cases) {
    EXPECT_TRUE(artwork::deserialize(c.data).isNull()) << c.what;
  }
}

TEST(ArtworkPictures, WrappingUsesTheDataInPlaceWhenItsRowsAreAligned) {
  const QImage original = patterned(5, 3, QImage::Format_RGB888);  // padded rows
  const QByteArray data = artwork::serialize(original);
  // the same bytes at a 32-bit boundary, and one byte past it
  QByteArray buffer(data.size() + 8, '\0');
  // Rounds the buffer start up to the next multiple of 4. An address ending in 3 mod 4 moves by 1,
  // and one already aligned moves by 0. The 8 spare bytes cover this step plus the one-byte shift.
  char* aligned = buffer.data() + (4 - reinterpret_cast<quintptr>(buffer.data()) % 4) % 4;
  for (const int shift : {0, 1}) {
    SCOPED_TRACE(shift);
    char* start = aligned + shift;
    std::copy(data.begin(), data.end(), start);
    const QImage wrapped = artwork::wrap(QByteArrayView(start, data.size()));
    ASSERT_FALSE(wrapped.isNull());
    EXPECT_EQ(wrapped, original.convertToFormat(wrapped.format()));
    // The pixels start 16 bytes past the header's start. An equal pointer means the image reads
    // the given bytes without copying them.
    const bool inPlace = wrapped.constBits() == reinterpret_cast<const uchar*>(start) + 16;
    EXPECT_EQ(inPlace, shift == 0);
  }
  // 20 bytes hold the header but not all the pixels, so nothing is wrapped.
  EXPECT_TRUE(artwork::wrap(data.left(20)).isNull());
}

// What a start copies is what decoding the file gives, for every picture at
// both scales, and no picture but the icon file is left to decode at start.
TEST(ArtworkPictures, EveryPictureIsCompiledInDecodedWithTheFilesPixels) {
  // Files only, so the decoded subdirectory is not counted as a picture.
  const QStringList pictures = QDir(QStringLiteral(":/kov")).entryList(QDir::Files);
  ASSERT_GE(pictures.size(), 20);
  for (const QString& name : pictures) {
    SCOPED_TRACE(name.toStdString());
    const QString file = QStringLiteral(":/kov/") + name;
    const QResource decoded(QStringLiteral(":/kov/decoded/") + name);
    // Icon files are decoded at start, so they must have no decoded copy.
    if (name.endsWith(QStringLiteral(".ico"))) {
      EXPECT_FALSE(decoded.isValid());
      continue;
    }
    ASSERT_TRUE(decoded.isValid());
    // With no compression, the resource's bytes are the serialized picture itself.
    EXPECT_EQ(decoded.compressionAlgorithm(), QResource::NoCompression);
    const QImage copied = artwork::deserialize(decoded.uncompressedData());
    const QImage fromFile = artwork::decode(file);
    ASSERT_FALSE(fromFile.isNull());
    EXPECT_EQ(copied.size(), fromFile.size());
    EXPECT_EQ(copied.convertToFormat(QImage::Format_ARGB32),
              fromFile.convertToFormat(QImage::Format_ARGB32));
    // Loading by file name must give the compiled-in decoded copy, not a fresh decode that merely
    // looks the same.
    EXPECT_EQ(Kov_Inicio::loadPicture(file), copied);
  }
}

}  // namespace
}  // namespace kov
