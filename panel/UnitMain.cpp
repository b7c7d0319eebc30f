// The panel window's layout, creation and destruction, and the one-shot idle step
// that places the keyboard focus after start.
#include "UnitMain.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPixmapCache>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include "BevelPanel.h"
#include "KeyUpEdit.h"
#include "PanelStyle.h"
#include "Shape.h"
#include "Tone.h"

namespace {

// Geometry at 96 dpi.
constexpr int FrameMargin = 5;
constexpr int FrameWidth = 815;
constexpr int FrameHeight = 329;
constexpr int FrameBevel = 2;  // raised outer plus lowered inner line
constexpr int StripWidth = 811;
constexpr int HeaderHeight = 25;
constexpr int RowHeight = 30;

struct TColumnDef {
  const char* HeaderName;
  const char* Caption;  // UTF-8
  int Width;
};

// The header cells, left to right; the widths add up to the strip's width.
constexpr TColumnDef Columns[] = {
    {"Panel21", "Связь", 41},    {"Panel4", "Синхр", 40},     {"Panel3", "IP адрес", 104},
    {"Panel9", "Тип", 64},       {"Panel10", "Имя", 126},     {"Panel8", "Канал", 202},
    {"Panel6", "Сигнал 1", 56},  {"Panel7", "Сигнал 2", 56},  {"Panel18", "GPI", 32},
    {"Panel2", "БП1/2", 45},     {"Panel5", "", 45},  // caption set by FormCreate
};
constexpr int ColumnCount = int(std::size(Columns));

constexpr int ColLink = 0, ColSync = 1, ColAddr = 2, ColType = 3, ColName = 4, ColChannel = 5,
              ColSig1 = 6, ColSig2 = 7, ColGpi = 8, ColPower = 9, ColAlarm = 10;

constexpr int ColumnsWidth() {
  int sum = 0;
  for (const auto& c : Columns)
    sum += c.Width;
  return sum;
}
static_assert(ColumnsWidth() == StripWidth, "the header cells fill the strip");
static_assert(FrameWidth == StripWidth + 2 * FrameBevel);
static_assert(FrameHeight == HeaderHeight + RowCount * RowHeight + 2 * FrameBevel);

const char* const TitleText = "QSW 2x1 (v1.52)";

QString Utf8(const char* text) { return QString::fromUtf8(text); }

void SetTag(QObject* control, int row) { control->setProperty("Tag", row); }

// The row control named name; the names are made by BuildLayout, so a missing one
// is a programming error.
template <class T>
T* Named(const QWidget* root, const QString& name) {
  T* control = root->findChild<T*>(name);
  if (!control)
    qFatal("control %s is missing", qPrintable(name));
  return control;
}

QString RowName(const char* prefix, int row) { return QString::fromLatin1(prefix) + QString::number(row); }

}  // namespace

int TagOf(const QObject* control) {
  if (!control)
    return -1;
  bool ok = false;
  const int tag = control->property("Tag").toInt(&ok);
  return ok ? tag : -1;
}

QString TrimLow(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && text.at(begin).unicode() <= 32)
    ++begin;
  while (end > begin && text.at(end - 1).unicode() <= 32)
    --end;
  return text.mid(begin, end - begin);
}

void SetupPanelStyle() {
  QApplication::setStyle(new PanelStyle);
  QApplication::setPalette(QApplication::style()->standardPalette());
  // Fusion caches a control's look under its palette, and every new face colour
  // of a button is a new palette. Qt's pixmap cache keeps the name of each entry it ever held,
  // even after dropping the entry, so a device whose channel keeps changing would
  // make it grow without end. The few buttons are cheap to paint uncached.
  QPixmapCache::setCacheLimit(0);
}

QFont PanelFont() {
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
  font.setPixelSize(11);
  return font;
}

TFormMain::TFormMain(const QString& settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      FSettingsPath(settingsPath) {
  ToneFunc = PlayTone;
  ErrorBox = [](const QString& text) {
    QMessageBox::critical(nullptr, QCoreApplication::applicationName(), text);
  };
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(Utf8(TitleText));
  setFont(PanelFont());
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  setAutoFillBackground(true);

  BuildLayout();

  // Both timers run from the moment the window exists.
  TimerCon = new QTimer(this);
  TimerCon->setObjectName(QStringLiteral("TimerCon"));
  TimerCon->setInterval(1000);
  connect(TimerCon, &QTimer::timeout, this, [this] { TimerConTimer(TimerCon); });
  TimerCon->start();
  Alarm = new QTimer(this);
  Alarm->setObjectName(QStringLiteral("Alarm"));
  Alarm->setInterval(500);
  connect(Alarm, &QTimer::timeout, this, [this] { AlarmTimer(Alarm); });
  Alarm->start();

  FormCreate(this);
}

TFormMain::~TFormMain() {
  hide();
  FormDestroy(this);
}

QColor TFormMain::ButtonFace() const { return palette().color(QPalette::Button); }

// The window as designed: controls and their names, sizes, positions and tags.
void TFormMain::BuildLayout() {
  setFixedSize(FrameWidth + 2 * FrameMargin, FrameHeight + 2 * FrameMargin);

  auto* frame = new TBevelPanel(this);
  frame->setObjectName(QStringLiteral("PanelFrame"));
  frame->setGeometry(FrameMargin, FrameMargin, FrameWidth, FrameHeight);

  auto* header = new TBevelPanel(frame, false);
  header->setObjectName(QStringLiteral("PanelHeader"));
  header->setGeometry(FrameBevel, FrameBevel, StripWidth, HeaderHeight);
  int x = 0;
  for (const auto& column : Columns) {
    auto* cell = new TBevelPanel(header);
    cell->setObjectName(QString::fromLatin1(column.HeaderName));
    cell->setGeometry(x, 0, column.Width, HeaderHeight);
    cell->setCaption(Utf8(column.Caption));
    x += column.Width;
  }

  SMenu = new QMenu(this);
  SMenu->setObjectName(QStringLiteral("SMenu"));
  FeedBack = SMenu->addAction(Utf8("Обратная связь"));
  FeedBack->setObjectName(QStringLiteral("FeedBack"));
  FeedBack->setCheckable(true);
  AMenu = new QMenu(this);
  AMenu->setObjectName(QStringLiteral("AMenu"));
  AlarmOn = AMenu->addAction(Utf8("Звуковая сигнализация"));
  AlarmOn->setObjectName(QStringLiteral("AlarmOn"));
  AlarmOn->setCheckable(true);
  Named<TBevelPanel>(this, QStringLiteral("Panel4"))->setPopupMenu(SMenu);
  Named<TBevelPanel>(this, QStringLiteral("Panel5"))->setPopupMenu(AMenu);
  // The header cell that holds the focus after start; SetTabOrder puts it
  // before row 0 and then takes it out of the Tab cycle.
  Named<TBevelPanel>(this, QStringLiteral("Panel21"))->setFocusPolicy(Qt::TabFocus);

  QFont boldFont = PanelFont();
  boldFont.setBold(true);

  for (int r = 0; r < RowCount; ++r) {
    auto* strip = new TBevelPanel(frame, false);
    strip->setObjectName(RowName("PB", r));
    strip->setGeometry(FrameBevel, FrameBevel + HeaderHeight + r * RowHeight, StripWidth, RowHeight);
    SetTag(strip, r);

    std::array<TBevelPanel*, ColumnCount> cells{};
    int cx = 0;
    for (int c = 0; c < ColumnCount; ++c) {
      auto* cell = new TBevelPanel(strip);
      cell->setObjectName(c == ColType ? RowName("PanelT", r)
                                       : QStringLiteral("PanelC%1_%2").arg(c + 1).arg(r));
      cell->setGeometry(cx, 0, Columns[c].Width, RowHeight);
      SetTag(cell, r);
      cells[c] = cell;
      cx += Columns[c].Width;
    }

    auto place = [r](QWidget* control, const QString& name, int left, int top, int w, int h) {
      control->setObjectName(name);
      control->setGeometry(left, top, w, h);
      SetTag(control, r);
    };
    auto checkBox = [&](QWidget* cell, const char* prefix) {
      place(new QCheckBox(cell), RowName(prefix, r), 15, 8, 13, 14);
    };
    auto button = [&](const char* prefix, const char* caption, int left, int w, int h) {
      auto* b = new QPushButton(Utf8(caption), cells[ColChannel]);
      b->setEnabled(false);
      b->setAutoDefault(false);
      b->setContextMenuPolicy(Qt::NoContextMenu);
      place(b, RowName(prefix, r), left, 6, w, h);
    };
    auto shape = [&](QWidget* cell, const char* prefix, TShape::TKind kind, int left, int side) {
      place(new TShape(kind, cell), RowName(prefix, r), left, 10, side, side);
    };

    checkBox(cells[ColLink], "CBoxCon");
    checkBox(cells[ColSync], "CBoxEm");

    auto* addr = new QLineEdit(cells[ColAddr]);
    addr->setContextMenuPolicy(Qt::NoContextMenu);
    place(addr, RowName("EditIP", r), 4, 4, 95, 21);

    auto* name = new TKeyUpEdit(cells[ColName]);
    name->setContextMenuPolicy(Qt::NoContextMenu);
    name->setFont(boldFont);
    place(name, RowName("EditN", r), 4, 4, 117, 21);

    button("Btn1", "Канал 1", 11, 55, 20);
    button("Btn2", "Канал 2", 75, 55, 20);
    button("BtnA", "", 152, 42, 19);

    shape(cells[ColSig1], "S1", TShape::TKind::RoundSquare, 23, 12);
    shape(cells[ColSig2], "S2", TShape::TKind::RoundSquare, 23, 12);
    shape(cells[ColGpi], "G", TShape::TKind::Circle, 11, 11);
    shape(cells[ColPower], "P1", TShape::TKind::Circle, 8, 11);
    shape(cells[ColPower], "P2", TShape::TKind::Circle, 25, 11);
    shape(cells[ColAlarm], "R", TShape::TKind::Circle, 8, 11);
    shape(cells[ColAlarm], "T", TShape::TKind::Circle, 25, 11);
  }
}

void TFormMain::FormCreate(QObject*) {
  // 1. The focus step waits for the event loop's first idle moment.
  QTimer::singleShot(0, this, &TFormMain::FirstIdle);

  // 2. The degree sign of the last header cell.
  Named<TBevelPanel>(this, QStringLiteral("Panel5"))->setCaption(Utf8("Об/Т°"));

  // 3. Every indicator shows nothing yet.
  for (TShape* s : findChildren<TShape*>())
    s->setFillColor(ButtonFace());

  // 4. The ten connections, none started.
  for (int r = 0; r < RowCount; ++r) {
    auto device = std::make_unique<TQsObject>();
    device->OnConnect = [this](TQsObject* s, bool connected) { DeviceConnect(s, connected); };
    device->OnDisconnect = [this](TQsObject* s, int32_t code) { DeviceDisconnect(s, code); };
    device->OnStatus = [this](TQsObject* s, uint8_t changed, bool first) {
      DeviceStatus(s, changed, first);
    };
    device->Index = r;
    Devices[r] = std::move(device);
  }

  // 5. The row model from the named controls.
  for (int r = 0; r < RowCount; ++r) {
    ConBoxes[r] = Named<QCheckBox>(this, RowName("CBoxCon", r));
    SyncBoxes[r] = Named<QCheckBox>(this, RowName("CBoxEm", r));
    AddrEdits[r] = Named<QLineEdit>(this, RowName("EditIP", r));
    TypePanels[r] = Named<TBevelPanel>(this, RowName("PanelT", r));
    NameEdits[r] = Named<TKeyUpEdit>(this, RowName("EditN", r));
    Chan1Buttons[r] = Named<QPushButton>(this, RowName("Btn1", r));
    Chan2Buttons[r] = Named<QPushButton>(this, RowName("Btn2", r));
    ModeButtons[r] = Named<QPushButton>(this, RowName("BtnA", r));
    Sig1Shapes[r] = Named<TShape>(this, RowName("S1", r));
    Sig2Shapes[r] = Named<TShape>(this, RowName("S2", r));
    Pwr1Shapes[r] = Named<TShape>(this, RowName("P1", r));
    Pwr2Shapes[r] = Named<TShape>(this, RowName("P2", r));
    GpiShapes[r] = Named<TShape>(this, RowName("G", r));
    FanShapes[r] = Named<TShape>(this, RowName("R", r));
    TempShapes[r] = Named<TShape>(this, RowName("T", r));
    RowPanels[r] = Named<TBevelPanel>(this, RowName("PB", r));
  }
  BindHandlers();
  SetTabOrder();

  // 6. The panels paint no background of their own, so they show their parent's
  //    colour already.

  // 7. Position, boxes, addresses and options from the settings file.
  LoadSettings();
}

void TFormMain::BindHandlers() {
  for (int r = 0; r < RowCount; ++r) {
    QPushButton* b1 = Chan1Buttons[r];
    QPushButton* b2 = Chan2Buttons[r];
    QPushButton* ba = ModeButtons[r];
    connect(b1, &QPushButton::clicked, this, [this, b1] { Btn10Click(b1); });
    connect(b2, &QPushButton::clicked, this, [this, b2] { Btn20Click(b2); });
    connect(ba, &QPushButton::clicked, this, [this, ba] { BtnA0Click(ba); });
    NameEdits[r]->OnKeyUp = [this](QObject* s, int key, Qt::KeyboardModifiers m) {
      EditN0KeyUp(s, key, m);
    };
  }
}

// Rows from top to bottom; within a row from left to right. Disabled buttons are
// skipped by the toolkit.
void TFormMain::SetTabOrder() {
  QWidget* linkHeader = Named<QWidget>(this, QStringLiteral("Panel21"));
  QWidget* previous = linkHeader;
  for (int r = 0; r < RowCount; ++r) {
    for (QWidget* next : std::initializer_list<QWidget*>{
             ConBoxes[r], SyncBoxes[r], AddrEdits[r], NameEdits[r], Chan1Buttons[r],
             Chan2Buttons[r], ModeButtons[r]}) {
      QWidget::setTabOrder(previous, next);
      previous = next;
    }
  }
  // The "Связь" cell is no control: after start it is neither a Tab stop (Tab
  // from row 9 wraps to row 0, Shift+Tab from row 0 to row 9) nor taken by a
  // click. FirstIdle still gives it the focus, and Tab from there reaches row
  // 0's link box, since the cell keeps its place in the focus chain.
  linkHeader->setFocusPolicy(Qt::NoFocus);
}

void TFormMain::FirstIdle() {
  // Runs once: the single-shot timer removes itself.
  Named<QWidget>(this, QStringLiteral("Panel21"))->setFocus(Qt::OtherFocusReason);
}

void TFormMain::FormDestroy(QObject*) {
  if (FDestroyed)
    return;
  FDestroyed = true;
  // The error box of a failed save runs a nested event loop: no tick and no
  // connection event may act from here on.
  TimerCon->stop();
  Alarm->stop();
  for (auto& device : Devices) {
    if (!device)
      continue;
    device->OnConnect = nullptr;
    device->OnDisconnect = nullptr;
    device->OnStatus = nullptr;
  }

  SaveSettings();

  // Each connection stops its worker and waits for its end, in row order.
  for (auto& device : Devices)
    device.reset();
}
