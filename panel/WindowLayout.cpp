// Geometry, names and creation order of the window's controls.
#include "WindowLayout.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "BevelPanel.h"
#include "RowState.h"
#include "NameEdit.h"
#include "Shape.h"

namespace {

// Builds the panel's widget tree from fixed pixel sizes. buildFrame makes the bevelled frame with
// its header strip, and buildRow, given that frame and a row index, adds one strip of cells and
// controls below the header. Both walk the same Columns table, so a header cell and the row cells
// under it share their left edge and width. Each widget is created under a Qt parent that owns it;
// the returned structures hand pointers to the caller.
constexpr int FrameMargin = 5;
constexpr int FrameWidth = 815;
constexpr int FrameHeight = 329;
constexpr int FrameBevel = 2;  // raised outer plus lowered inner line
constexpr int StripWidth = 811;
constexpr int HeaderHeight = 25;
constexpr int RowHeight = 30;

struct ColumnDef {
  const char* headerName;
  const char* caption;  // UTF-8
  int width;
};

// The header cells, left to right; the widths add up to the strip's width.
constexpr ColumnDef Columns[] = {
    {"Panel21", "Связь", 41},   {"Panel4", "Синхр", 40},    {"Panel3", "IP адрес", 104},
    {"Panel9", "Тип", 64},      {"Panel10", "Имя", 126},    {"Panel8", "Канал", 202},
    {"Panel6", "Сигнал 1", 56}, {"Panel7", "Сигнал 2", 56}, {"Panel18", "GPI", 32},
    {"Panel2", "БП1/2", 45},    {"Panel5", "Об/Т°", 45},
};
constexpr int ColumnCount = int(std::size(Columns));

// Indices into Columns and into the cells arrays of both builders. They must follow the table's
// order: swapping two entries leaves the width sum intact, so the assertions below would not
// notice.
constexpr int ColLink = 0, ColSync = 1, ColAddr = 2, ColType = 3, ColName = 4, ColChannel = 5,
              ColSig1 = 6, ColSig2 = 7, ColGpi = 8, ColPower = 9, ColAlarm = 10;

// Evaluated at compile time, so a changed width stops the build instead of leaving a gap: 41 + 40
// + 104 + 64 + 126 + 202 + 56 + 56 + 32 + 45 + 45 = 811.
constexpr int columnsWidth() {
  int sum = 0;
  for (const auto& c : Columns)
    sum += c.width;
  return sum;
}
static_assert(columnsWidth() == StripWidth, "the header cells fill the strip");
static_assert(FrameWidth == StripWidth + 2 * FrameBevel);
// 25 for the header, 10 rows of 30 and 2 for the bevel at top and bottom give 329.
static_assert(FrameHeight == HeaderHeight + RowCount * RowHeight + 2 * FrameBevel);

QString utf8(const char* text) { return QString::fromUtf8(text); }

QString rowName(const char* prefix, int row) {
  return QString::fromLatin1(prefix) + QString::number(row);
}

}  // namespace

// The margin counts on both sides: 815 + 10 by 329 + 10, so 825 by 339 pixels.
QSize windowLayoutSize() { return {FrameWidth + 2 * FrameMargin, FrameHeight + 2 * FrameMargin}; }

BevelPanel* buildFrame(QWidget* window, HeaderWidgets& headerWidgets) {
  auto* frame = new BevelPanel(window);
  frame->setObjectName(QStringLiteral("PanelFrame"));
  frame->setGeometry(FrameMargin, FrameMargin, FrameWidth, FrameHeight);

  auto* header = new BevelPanel(frame, false);
  header->setObjectName(QStringLiteral("PanelHeader"));
  header->setGeometry(FrameBevel, FrameBevel, StripWidth, HeaderHeight);
  std::array<BevelPanel*, ColumnCount> cells{};
  // Running left edge, the sum of the widths so far: 0, 41, 81, 185 and so on.
  int x = 0;
  for (int c = 0; c < ColumnCount; ++c) {
    auto* cell = new BevelPanel(header);
    cell->setObjectName(QString::fromLatin1(Columns[c].headerName));
    cell->setGeometry(x, 0, Columns[c].width, HeaderHeight);
    cell->setCaption(utf8(Columns[c].caption));
    x += Columns[c].width;
    cells[c] = cell;
  }
  headerWidgets.linkCell = cells[ColLink];
  headerWidgets.syncCell = cells[ColSync];
  headerWidgets.alarmCell = cells[ColAlarm];
  return frame;
}

// The row index r sets both the object names and the vertical place. Row 0 starts at 2 + 25 = 27;
// row 9 starts at 297 and ends at 327, just above the frame's lower bevel.
RowWidgets buildRow(BevelPanel* frame, int r, const QFont& nameFont) {
  RowWidgets w;
  w.strip = new BevelPanel(frame, false);
  w.strip->setObjectName(rowName("PB", r));
  w.strip->setGeometry(FrameBevel, FrameBevel + HeaderHeight + r * RowHeight, StripWidth,
                       RowHeight);

  std::array<BevelPanel*, ColumnCount> cells{};
  int cx = 0;
  for (int c = 0; c < ColumnCount; ++c) {
    auto* cell = new BevelPanel(w.strip);
    // In row 3 the type cell is PanelT3, while the link cell is PanelC1_3: the column number in
    // the name counts from 1, the row from 0.
    cell->setObjectName(c == ColType ? rowName("PanelT", r)
                                     : QStringLiteral("PanelC%1_%2").arg(c + 1).arg(r));
    cell->setGeometry(cx, 0, Columns[c].width, RowHeight);
    cells[c] = cell;
    cx += Columns[c].width;
  }
  w.typeCell = cells[ColType];

  // Positions are relative to the parent cell, not to the strip or window.
  auto place = [r](QWidget* control, const char* prefix, int left, int top, int width, int height) {
    control->setObjectName(rowName(prefix, r));
    control->setGeometry(left, top, width, height);
  };
  auto checkBox = [&](QWidget* cell, const char* prefix) {
    auto* box = new QCheckBox(cell);
    place(box, prefix, 15, 8, 13, 14);
    return box;
  };
  auto button = [&](const char* prefix, const char* caption, int left, int width, int height) {
    auto* b = new QPushButton(utf8(caption), cells[ColChannel]);
    b->setEnabled(false);
    b->setAutoDefault(false);
    b->setContextMenuPolicy(Qt::NoContextMenu);
    place(b, prefix, left, 6, width, height);
    return b;
  };
  auto shape = [&](QWidget* cell, const char* prefix, Shape::Kind kind, int left, int side) {
    auto* s = new Shape(kind, cell);
    place(s, prefix, left, 10, side, side);
    return s;
  };

  // Qt's default focus chain follows creation order, so the controls are created from left to
  // right.
  w.linkBox = checkBox(cells[ColLink], "CBoxCon");
  w.syncBox = checkBox(cells[ColSync], "CBoxEm");

  w.addressEdit = new QLineEdit(cells[ColAddr]);
  w.addressEdit->setContextMenuPolicy(Qt::NoContextMenu);
  place(w.addressEdit, "EditIP", 4, 4, 95, 21);

  w.nameEdit = new NameEdit(cells[ColName]);
  w.nameEdit->setContextMenuPolicy(Qt::NoContextMenu);
  w.nameEdit->setFont(nameFont);
  place(w.nameEdit, "EditN", 4, 4, 117, 21);

  w.channel1Button = button("Btn1", "Канал 1", 11, 55, 20);
  w.channel2Button = button("Btn2", "Канал 2", 75, 55, 20);
  w.modeButton = button("BtnA", "", 152, 42, 19);

  w.signal1 = shape(cells[ColSig1], "S1", Shape::Kind::RoundSquare, 23, 12);
  w.signal2 = shape(cells[ColSig2], "S2", Shape::Kind::RoundSquare, 23, 12);
  w.gpi = shape(cells[ColGpi], "G", Shape::Kind::Circle, 11, 11);
  // Two circles share a 45 pixel cell: one covers 8 to 18, the other 25 to 35.
  w.power1 = shape(cells[ColPower], "P1", Shape::Kind::Circle, 8, 11);
  w.power2 = shape(cells[ColPower], "P2", Shape::Kind::Circle, 25, 11);
  w.fan = shape(cells[ColAlarm], "R", Shape::Kind::Circle, 8, 11);
  w.temperature = shape(cells[ColAlarm], "T", Shape::Kind::Circle, 25, 11);
  return w;
}
