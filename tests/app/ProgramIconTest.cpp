// The window's icon is drawn from the SVG the icon theme gets, at every size a
// title bar or task switcher asks for.
#include "PanelTestSupport.h"

#include <QImage>

#include "app/ProgramIcon.h"

namespace {

TEST(ProgramIconTest, DrawnAtEverySizeFromTheThemesSvg) {
  EnsureGuiApp();
  const QIcon icon = programIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  for (int side : {16, 32, 48, 256})
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;

  // Corners stay transparent (rounded square); the active channel's line is lime.
  const QImage image = icon.pixmap(QSize(64, 64)).toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(image.size(), QSize(64, 64));
  EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
  EXPECT_EQ(image.pixelColor(16, 20), QColor(0, 255, 0));
}

}  // namespace
