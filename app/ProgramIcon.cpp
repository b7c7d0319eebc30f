// Drawn with QSvgRenderer rather than left to Qt's SVG icon plugin, so that the
// icon does not depend on a plugin being found at run time.
#include "app/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon programIcon() {
  QSvgRenderer renderer(QStringLiteral(":/icons/qsw2x1.svg"));
  QIcon icon;
  if (!renderer.isValid())
    return icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}
