// Decodes a picture file as the program would and writes its pixels in the
// form the program copies at start (kov::artwork::serialize).
// Usage: kov_prepare_picture PICTURE OUTPUT
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

#include "launcher/artwork/pictures.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // image plugins are found through it
  if (argc != 3) {
    std::fprintf(stderr, "uso: kov_prepare_picture IMAGEN SALIDA\n");
    return 2;
  }
  const QString source = QString::fromLocal8Bit(argv[1]);
  const QByteArray data = kov::artwork::serialize(kov::artwork::decode(source));
  if (data.isEmpty()) {
    std::fprintf(stderr, "kov_prepare_picture: no se puede leer la imagen %s\n", argv[1]);
    return 1;
  }
  QFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() ||
      !out.flush()) {
    std::fprintf(stderr, "kov_prepare_picture: no se puede escribir %s\n", argv[2]);
    return 1;
  }
  return 0;
}
