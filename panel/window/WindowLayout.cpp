// Geometry, names and creation order of the window's controls.
#include "panel/window/WindowLayout.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "panel/window/BevelPanel.h"
#include "model/RowState.h"
#include "panel/rows/NameEdit.h"
#include "panel/rows/Shape.h"
#include "protocol/Utf8.h"

namespace {

// Lays out the window in fixed pixels from one table of columns. buildFrame makes the frame and
// the header, and buildRow then hangs a strip on that frame, so the frame has to exist first. Both
// walk Columns with a running x, which keeps the row cells exactly under their captions. Positions
// are relative to the parent widget, and the Qt parent also owns each control; the returned
// structs just carry pointers. The static asserts tie the sizes together, so changing one width or
// height alone stops the build.
constexpr int FrameMargin = 5;
constexpr int FrameWidth = 815;
constexpr int FrameHeight = 329;
constexpr int FrameBevel = 2;  // raised outer plus lowered inner line
constexpr int StripWidth = 811;
constexpr int HeaderHeight = 25;
constexpr int RowHeight = 30;

struct ColumnDef {
  const char* key;      // in the cells' object names
  const char* caption;  // UTF-8
  int width;
};

// The header cells, left to right; the widths add up to the strip's width.
constexpr ColumnDef Columns[] = {
    {"link", "Связь", 41},       {"sync", "Синхр", 40},       {"address", "IP адрес", 104},
    {"type", "Тип", 64},         {"name", "Имя", 126},        {"channel", "Канал", 202},
    {"signal1", "Сигнал 1", 56}, {"signal2", "Сигнал 2", 56}, {"gpi", "GPI", 32},
    {"power", "БП1/2", 45},      {"alarm", "Об/Т°", 45},
};
// ColumnCount also sizes the cell arrays that the loops below fill, so a column added to the table
// needs the header's count raised too.
static_assert(ColumnCount == int(std::size(Columns)));

// Indices into Columns, kept in step by hand: the asserts check the count and the sum of widths,
// not the order, so moving a table entry means renumbering here.
constexpr int ColLink = 0, ColSync = 1, ColAddr = 2, ColType = 3, ColName = 4, ColChannel = 5,
              ColSig1 = 6, ColSig2 = 7, ColGpi = 8, ColPower = 9, ColAlarm = 10;

constexpr int columnsWidth() {
  int sum = 0;
  for (const auto& c : Columns)
    sum += c.width;
  return sum;
}
static_assert(columnsWidth() == StripWidth, "the header cells fill the strip");
static_assert(FrameWidth == StripWidth + 2 * FrameBevel);
// 25 for the header, 10 rows of 30 and 2 pixels of bevel above and below make 329.
static_assert(FrameHeight == HeaderHeight + RowCount * RowHeight + 2 * FrameBevel);

// "row3.linkBox": the row as the operator counts it (1..10), then the part.
QString rowName(int row, const char* part) {
  // r counts from 0 in the code, hence the + 1.
  return QStringLiteral("row%1.%2").arg(row + 1).arg(QLatin1String(part));
}

}  // namespace

// The margin lies on both sides: 815 + 10 by 329 + 10 gives 825 by 339.
QSize windowLayoutSize() { return {FrameWidth + 2 * FrameMargin, FrameHeight + 2 * FrameMargin}; }

BevelPanel* buildFrame(QWidget* window, HeaderWidgets& headerWidgets) {
  auto* frame = new BevelPanel(window);
  frame->setObjectName(QStringLiteral("frame"));
  frame->setGeometry(FrameMargin, FrameMargin, FrameWidth, FrameHeight);

  auto* header = new BevelPanel(frame, false);
  header->setObjectName(QStringLiteral("header"));
  header->setGeometry(FrameBevel, FrameBevel, StripWidth, HeaderHeight);
  std::array<BevelPanel*, ColumnCount> cells{};
  int x = 0;
  for (int c = 0; c < ColumnCount; ++c) {
    auto* cell = new BevelPanel(header);
    cell->setObjectName(QStringLiteral("header.") + QLatin1String(Columns[c].key));
    cell->setGeometry(x, 0, Columns[c].width, HeaderHeight);
    cell->setCaption(utf8(Columns[c].caption));
    // The cells touch without a gap: link starts at 0, sync at 41, address at 81.
    x += Columns[c].width;
    cells[c] = cell;
  }
  headerWidgets.frame = frame;
  headerWidgets.cells = cells;
  headerWidgets.linkCell = cells[ColLink];
  headerWidgets.syncCell = cells[ColSync];
  headerWidgets.alarmCell = cells[ColAlarm];
  return frame;
}

RowWidgets buildRow(BevelPanel* frame, int r, const QFont& nameFont) {
  RowWidgets w;
  w.strip = new BevelPanel(frame, false);
  w.strip->setObjectName(rowName(r, "strip"));
  // Row 0 starts at 2 + 25 = 27 and row 9 at 297; the latter ends at 327, just above the lower
  // bevel.
  w.strip->setGeometry(FrameBevel, FrameBevel + HeaderHeight + r * RowHeight, StripWidth,
                       RowHeight);

  std::array<BevelPanel*, ColumnCount> cells{};
  int cx = 0;
  for (int c = 0; c < ColumnCount; ++c) {
    auto* cell = new BevelPanel(w.strip);
    // The suffix keeps names unique: the gpi column's cell is "row1.gpiCell", while the shape
    // inside it is "row1.gpi".
    cell->setObjectName(rowName(r, Columns[c].key) + QStringLiteral("Cell"));
    cell->setGeometry(cx, 0, Columns[c].width, RowHeight);
    cells[c] = cell;
    cx += Columns[c].width;
  }
  w.typeCell = cells[ColType];

  auto place = [r](QWidget* control, const char* part, int left, int top, int width, int height) {
    control->setObjectName(rowName(r, part));
    control->setGeometry(left, top, width, height);
  };
  auto checkBox = [&](QWidget* cell, const char* part) {
    auto* box = new QCheckBox(cell);
    // 8 + 14 + 8 fills the row height of 30, so the box sits in the middle vertically.
    place(box, part, 15, 8, 13, 14);
    return box;
  };
  auto button = [&](const char* part, const char* caption, int left, int width, int height) {
    auto* b = new QPushButton(utf8(caption), cells[ColChannel]);
    b->setEnabled(false);
    // In a dialog an auto-default button can be pressed by Enter typed in another field; this
    // rules that out.
    b->setAutoDefault(false);
    // With this policy Qt leaves the context menu event to the parent widget instead of handling
    // it on the button.
    b->setContextMenuPolicy(Qt::NoContextMenu);
    place(b, part, left, 6, width, height);
    return b;
  };
  auto shape = [&](QWidget* cell, const char* part, Shape::Kind kind, int left, int side) {
    auto* s = new Shape(kind, cell);
    place(s, part, left, 10, side, side);
    return s;
  };

  // Qt's default tab order follows creation, so the order from here on is the order in which Tab
  // visits the row's controls.
  w.linkBox = checkBox(cells[ColLink], "linkBox");
  w.syncBox = checkBox(cells[ColSync], "syncBox");

  w.addressEdit = new QLineEdit(cells[ColAddr]);
  w.addressEdit->setContextMenuPolicy(Qt::NoContextMenu);
  place(w.addressEdit, "addressEdit", 4, 4, 95, 21);

  w.nameEdit = new NameEdit(cells[ColName]);
  w.nameEdit->setContextMenuPolicy(Qt::NoContextMenu);
  w.nameEdit->setFont(nameFont);
  place(w.nameEdit, "nameEdit", 4, 4, 117, 21);

  // Left edge plus width gives 66, 130 and 194, so the three buttons stay apart and inside the 202
  // pixel cell.
  w.channel1Button = button("channel1Button", "Канал 1", 11, 55, 20);
  w.channel2Button = button("channel2Button", "Канал 2", 75, 55, 20);
  w.modeButton = button("modeButton", "", 152, 42, 19);

  w.signal1 = shape(cells[ColSig1], "signal1", Shape::Kind::RoundSquare, 23, 12);
  w.signal2 = shape(cells[ColSig2], "signal2", Shape::Kind::RoundSquare, 23, 12);
  w.gpi = shape(cells[ColGpi], "gpi", Shape::Kind::Circle, 11, 11);
  // Two circles share a 45 pixel cell: 8 to 19 and 25 to 36. The alarm cell uses the same offsets.
  w.power1 = shape(cells[ColPower], "power1", Shape::Kind::Circle, 8, 11);
  w.power2 = shape(cells[ColPower], "power2", Shape::Kind::Circle, 25, 11);
  w.fan = shape(cells[ColAlarm], "fan", Shape::Kind::Circle, 8, 11);
  w.temperature = shape(cells[ColAlarm], "temperature", Shape::Kind::Circle, 25, 11);
  return w;
}
