// Every text drawn in a picture of the program fits that picture, on a
// screen at scale 1 and at scale 2: the texts the code paints (recorded as
// they are drawn) and the texts of the drawings the bitmaps are rendered
// from (artwork/svg), each measured with QFontMetricsF at the scale's size
// against the picture's rectangle.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QTransform>
#include <QXmlStreamReader>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "qstring_print.h"
#include "repair/reparar_bd.h"
#include "test_env.h"

namespace fs = std::filesystem;

namespace kov {
namespace {

constexpr qreal kScales[] = {1.0, 2.0};

// A paint device of 96 dots per inch, the screen's at scale 1, whose engine
// draws nothing and keeps every text drawn on it: what, in which font, and
// where its baseline starts.
class TextRecorder : public QPaintDevice {
 public:
  struct Drawn {
    QString text;
    QFont font;
    QPointF origin;  // start of the baseline, in the picture's units
  };

  explicit TextRecorder(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<Drawn>& drawn() const { return engine_.drawn; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        return qRound(size_.width() * 25.4 / 96);
      case PdmHeightMM:
        return qRound(size_.height() * 25.4 / 96);
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return INT_MAX;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
      drawn.push_back({item.text(), item.font(), painter()->combinedTransform().map(p)});
    }
    Type type() const override { return QPaintEngine::User; }
    std::vector<Drawn> drawn;
  };
  QSize size_;
  mutable Engine engine_;
};

// Measures at 96 dots per inch whatever the screen says.
const QPaintDevice& measuringDevice() {
  static const TextRecorder device(QSize(1, 1));
  return device;
}

// `font` at `scale` times its size.
QFont scaled(QFont font, qreal scale) {
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() * scale);
  else
    font.setPixelSize(qRound(font.pixelSize() * scale));
  return font;
}

// Where a text reaches, in the units of a picture drawn at `scale`: its
// advance or its ink, whichever reaches further, from `origin` (the start
// of its baseline) with `spacing` after every character.
QRectF reach(const QString& text, const QFont& font, QPointF origin, qreal spacing = 0) {
  const QFontMetricsF metrics(font, &measuringDevice());
  const qreal advance = metrics.horizontalAdvance(text) + spacing * text.size();
  QRectF ink = metrics.boundingRect(text);
  ink.setRight(ink.right() + spacing * (text.size() - 1));
  return QRectF(QPointF(std::min(0.0, ink.left()), ink.top()),
                QPointF(std::max(advance, ink.right()), ink.bottom()))
      .translated(origin);
}

// The family Qt would draw `font` with is the one asked for (named with its
// foundry, "Z003 [urw]", where two foundries make one).
bool installed(const QFont& font) {
  QString family = QFontInfo(font).family();
  family.remove(QRegularExpression(QStringLiteral(R"( \[[^]]*\]$)")));
  return family.compare(font.family(), Qt::CaseInsensitive) == 0;
}

// ---- Pictures the code paints ------------------------------------------------

struct PaintedPicture {
  const char* name;
  QSize size;  // in device-independent pixels
  std::function<void(QPainter&)> paint;
};

TEST(PictureTextTest, TextsThePicturesOfTheCodeDrawFitThemAtBothScales) {
  const PaintedPicture pictures[] = {
      {"ImAyuda (Reparar Bases de Datos)", QSize(199, 61), &RepararBD::paintImAyuda},
  };
  for (const PaintedPicture& picture : pictures) {
    SCOPED_TRACE(picture.name);
    TextRecorder recorder(picture.size);
    {
      QPainter painter(&recorder);
      picture.paint(painter);
    }
    ASSERT_FALSE(recorder.drawn().empty()) << "no text was recorded";
    for (const TextRecorder::Drawn& d : recorder.drawn()) {
      EXPECT_TRUE(installed(d.font)) << d.font.family().toStdString() << " is not installed";
      for (const qreal scale : kScales) {
        const QRectF picked = reach(d.text, scaled(d.font, scale), d.origin * scale);
        const QRectF frame(QPointF(0, 0), QSizeF(picture.size) * scale);
        EXPECT_TRUE(frame.contains(picked))
            << "\"" << d.text.toStdString() << "\" at scale " << scale << " reaches "
            << picked.left() << ".." << picked.right() << " x " << picked.top() << ".."
            << picked.bottom() << " in a picture of " << frame.width() << " x " << frame.height();
      }
    }
  }
}

// The ImAyuda picture the dialog shows on a screen at scale 2 is drawn at
// twice its size, not enlarged from the one at scale 1.
TEST(PictureTextTest, ImAyudaIsDrawnForTheScreensScale) {
  for (const qreal scale : kScales) {
    const QPixmap picture = RepararBD::imAyudaPicture(scale);
    EXPECT_EQ(picture.size(), QSize(199, 61) * scale);
    EXPECT_EQ(picture.deviceIndependentSize(), QSizeF(199, 61));
  }
}

// ---- The drawings the bitmaps are rendered from --------------------------------

// The transform of an SVG "transform" attribute.
QTransform svgTransform(const QString& text) {
  QTransform result;
  static const QRegularExpression step(QStringLiteral(R"((\w+)\s*\(([^)]*)\))"));
  for (auto it = step.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    QList<qreal> v;
    for (const QString& n : m.captured(2).split(QRegularExpression(QStringLiteral("[\\s,]+")),
                                                Qt::SkipEmptyParts))
      v << n.toDouble();
    const QString kind = m.captured(1);
    QTransform t;
    if (kind == u"translate" && !v.isEmpty()) {
      t.translate(v[0], v.size() > 1 ? v[1] : 0);
    } else if (kind == u"scale" && !v.isEmpty()) {
      t.scale(v[0], v.size() > 1 ? v[1] : v[0]);
    } else if (kind == u"rotate" && !v.isEmpty()) {
      if (v.size() == 3) t.translate(v[1], v[2]);
      t.rotate(v[0]);
      if (v.size() == 3) t.translate(-v[1], -v[2]);
    } else if (kind == u"skewX" && !v.isEmpty()) {
      t.shear(std::tan(v[0] * M_PI / 180), 0);
    } else if (kind == u"skewY" && !v.isEmpty()) {
      t.shear(0, std::tan(v[0] * M_PI / 180));
    } else if (kind == u"matrix" && v.size() == 6) {
      t = QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
    } else {
      ADD_FAILURE() << "transform not understood: " << text.toStdString();
    }
    result = t * result;  // the later steps apply first
  }
  return result;
}

struct SvgText {
  QString text;
  QFont font;         // at scale 1, its size in pixels given as points at 96 dpi
  QPointF anchorAt;   // x, y
  QString anchor;     // start, middle, end
  qreal spacing = 0;  // letter-spacing
  qreal stroke = 0;   // stroke width, when stroked
  QTransform transform;
};

struct SvgPicture {
  QSizeF size;
  std::vector<SvgText> texts;
};

SvgPicture readSvg(const fs::path& file) {
  QFile f(QString::fromStdString(file.string()));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << file;
  QXmlStreamReader xml(&f);
  SvgPicture picture;
  std::vector<QTransform> groups{QTransform()};  // the transform of each open element
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isEndElement()) {
      groups.pop_back();
      continue;
    }
    if (!xml.isStartElement()) continue;
    const QXmlStreamAttributes a = xml.attributes();
    const auto attr = [&a](const char* name) { return a.value(QLatin1StringView(name)); };
    const auto has = [&a](const char* name) { return a.hasAttribute(QLatin1StringView(name)); };
    const QTransform own = svgTransform(attr("transform").toString()) * groups.back();
    groups.push_back(own);
    if (xml.name() == u"svg") {
      picture.size = QSizeF(attr("width").toDouble(), attr("height").toDouble());
    } else if (xml.name() == u"text") {
      SvgText t;
      t.font = QFont(attr("font-family").toString());
      t.font.setPointSizeF(attr("font-size").toDouble() * 72 / 96);
      t.font.setBold(attr("font-weight") == u"bold");
      t.font.setItalic(attr("font-style") == u"italic");
      t.anchorAt = QPointF(attr("x").toDouble(), attr("y").toDouble());
      t.anchor = has("text-anchor") ? attr("text-anchor").toString()
                                                : QStringLiteral("start");
      t.spacing = attr("letter-spacing").toDouble();
      if (has("stroke")) t.stroke = attr("stroke-width").toDouble();
      t.transform = own;
      t.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
      groups.pop_back();  // readElementText consumed its end
      picture.texts.push_back(t);
    }
  }
  EXPECT_FALSE(xml.hasError()) << file << ": " << xml.errorString().toStdString();
  return picture;
}

TEST(PictureTextTest, TextsOfTheDrawingsFitTheirPicturesAtBothScales) {
  const fs::path folder = test::sourceDir() / "artwork" / "svg";
  ASSERT_TRUE(fs::is_directory(folder)) << folder;
  int texts = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".svg") continue;
    SCOPED_TRACE(entry.path().filename().string());
    const SvgPicture picture = readSvg(entry.path());
    ASSERT_FALSE(picture.size.isEmpty());
    for (const SvgText& t : picture.texts) {
      ++texts;
      EXPECT_TRUE(installed(t.font)) << t.font.family().toStdString() << " is not installed";
      for (const qreal scale : kScales) {
        const QFont font = scaled(t.font, scale);
        const QFontMetricsF metrics(font, &measuringDevice());
        const qreal advance =
            metrics.horizontalAdvance(t.text) + t.spacing * scale * t.text.size();
        const qreal shift = t.anchor == u"middle" ? advance / 2 : t.anchor == u"end" ? advance : 0;
        const QPointF origin = t.anchorAt * scale - QPointF(shift, 0);
        const qreal halfStroke = t.stroke * scale / 2;
        QRectF local = reach(t.text, font, origin, t.spacing * scale)
                           .adjusted(-halfStroke, -halfStroke, halfStroke, halfStroke);
        // the transform in the units of the picture at this scale
        const QTransform atScale = QTransform::fromScale(1 / scale, 1 / scale) * t.transform *
                                   QTransform::fromScale(scale, scale);
        const QRectF picked = atScale.mapRect(local);
        const QRectF frame(QPointF(0, 0), picture.size * scale);
        EXPECT_TRUE(frame.contains(picked))
            << "\"" << t.text.toStdString() << "\" at scale " << scale << " reaches "
            << picked.left() << ".." << picked.right() << " x " << picked.top() << ".."
            << picked.bottom() << " in a picture of " << frame.width() << " x " << frame.height();
      }
    }
  }
  EXPECT_GT(texts, 0) << "no text found in " << folder;
}

}  // namespace
}  // namespace kov
