// Twips to pixels and the free fonts that stand for the system's fonts.

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include "platform/ui/fonts.h"
#include "platform/ui/twips.h"

namespace {

// Divides by 15 and rounds to the nearest pixel, symmetrically for negatives: 7 → 0.47 → 0, 8 →
// 0.53 → 1, −8 → −1, and 9855 → 657.
TEST(TwipsTest, FifteenTwipsPerPixel) {
  struct Row {
    double twips;
    int pixels;
  } rows[] = {{0, 0}, {15, 1}, {9855, 657}, {5325, 355}, {7, 0}, {8, 1}, {-15, -1}, {-8, -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.twips);
    EXPECT_EQ(kov::twips::toPixels(r.twips), r.pixels);
  }
  EXPECT_EQ(kov::twips::fromPixels(800), 12000);
  // Each of left, top, width and height is converted: 2730/15 = 182, 2580/15 = 172, 1200/15 = 80,
  // 345/15 = 23.
  EXPECT_EQ(kov::twips::toPixels(2730, 2580, 1200, 345), QRect(182, 172, 80, 23));
}

// Name matching ignores letter case. An unmapped family such as Courier New is returned unchanged.
// font() keeps a fractional point size and the bold flag.
TEST(FontsTest, SystemFontsMapToMetricCompatibleFamilies) {
  struct Row {
    const char* from;
    const char* to;
  } rows[] = {
      {"Arial", "Liberation Sans"},       {"MS Sans Serif", "Liberation Sans"},
      {"ms sans serif", "Liberation Sans"}, {"Microsoft Sans Serif", "Liberation Sans"},
      {"Verdana", "DejaVu Sans"},         {"Courier New", "Courier New"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.from);
    EXPECT_EQ(kov::fonts::family(r.from), r.to);
  }
  QFont f = kov::fonts::font("MS Sans Serif", 8.25, true);
  EXPECT_EQ(f.family(), "Liberation Sans");
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 8.25);
  EXPECT_TRUE(f.bold());
}

TEST(FontsTest, MappedFamiliesAreInstalled) {
  QStringList families = QFontDatabase::families();
  for (const char* name : {"Liberation Sans", "DejaVu Sans"}) {
    SCOPED_TRACE(name);
    if (!families.contains(name)) GTEST_SKIP() << name << " is not installed (scripts/setup.sh installs it)";
    // QFontInfo reports the family actually resolved, so this fails if Qt substitutes another
    // font.
    EXPECT_EQ(QFontInfo(QFont(name)).family(), name);
  }
}

}  // namespace
