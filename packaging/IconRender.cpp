// Build tool: renders the panel's SVG icon as PNG files of the hicolor theme's
// sizes, with Qt's own SVG renderer (no other build dependency). The icon holds
// no text, so no font and no display is needed: a QImage is painted directly.
//   qsw-icon-render ICON.svg OUTPUT-FOLDER SIZE...
// writes OUTPUT-FOLDER/SIZExSIZE.png for each SIZE.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: qsw-icon-render ICON.svg OUTPUT-FOLDER SIZE...\n");
    return 2;
  }
  QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
  if (!renderer.isValid()) {
    std::fprintf(stderr, "qsw-icon-render: %s is no valid SVG\n", argv[1]);
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLatin1(argv[i]).toInt();
    if (size < 1 || size > 1024) {
      std::fprintf(stderr, "qsw-icon-render: bad size '%s'\n", argv[i]);
      return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    const QString path =
        QStringLiteral("%1/%2x%2.png").arg(QString::fromLocal8Bit(argv[2])).arg(size);
    if (!image.save(path, "PNG")) {
      std::fprintf(stderr, "qsw-icon-render: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
