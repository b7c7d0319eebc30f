// The row display: the connection events of a row's device turned into the
// row's captions, colours and enabled states.
#include "RowDisplay.h"

#include <QLineEdit>
#include <QPushButton>

#include "BevelPanel.h"
#include "KeyUpEdit.h"
#include "Shape.h"
#include "UnitMain.h"

namespace {

struct TTypePrefix {
  std::initializer_list<uint8_t> Types;
  const char* Prefix;  // UTF-8
};

const TTypePrefix TypePrefixes[] = {
    {{105, 125}, "KVR-"},
    {{106, 126}, "KVL-"},
    {{107, 109, 127, 129}, "KVN-"},
    {{108, 128}, "KVT-"},
    {{99}, "GUW-"},
    {{21}, "DHK-40"},
    {{20}, "ZOF-40"},
};

struct TModeRow {
  std::initializer_list<uint8_t> Types;
  const char* Caption;  // UTF-8
  bool Enabled;
};

const TModeRow ModeKinds[] = {
    {{21, 125, 127, 128, 129}, "Авто", true},
    {{20, 109}, "Обход", true},
};

bool OneOf(uint8_t value, std::initializer_list<uint8_t> set) {
  for (uint8_t v : set)
    if (v == value)
      return true;
  return false;
}

constexpr uint8_t ChannelMask = 0x03;
constexpr uint8_t FlagSignal2Yellow = 0x04;
constexpr uint8_t FlagFanAlarm = 0x10;
constexpr uint8_t FlagTempAlarm = 0x20;
constexpr uint8_t FlagGpi = 0x40;
constexpr uint8_t FlagAuto = 0x80;

void SetFace(QPushButton* button, const QColor& color) {
  QPalette pal = button->palette();
  if (pal.color(QPalette::Button) == color)
    return;
  pal.setColor(QPalette::Button, color);
  button->setPalette(pal);
}

// The row of a connection, or -1 when its index names no row.
int RowOf(const TQsObject* device) {
  if (!device || device->Index < 0 || device->Index >= RowCount)
    return -1;
  return device->Index;
}

}  // namespace

QString TypeLabel(uint8_t devType) {
  QString prefix;
  for (const auto& row : TypePrefixes)
    if (OneOf(devType, row.Types)) {
      prefix = QString::fromUtf8(row.Prefix);
      break;
    }
  return prefix + QString::number(devType);
}

TModeKind ModeKindOf(uint8_t devType) {
  for (const auto& row : ModeKinds)
    if (OneOf(devType, row.Types))
      return {QString::fromUtf8(row.Caption), row.Enabled};
  return {QString(), false};
}

bool IsBypassType(uint8_t devType) { return devType == 20 || devType == 109; }

bool HasNoSupplyIndicators(uint8_t devType) { return devType == 20 || devType == 21; }

void TFormMain::DeviceConnect(TQsObject* sender, bool connected) {
  const int r = RowOf(sender);
  if (r < 0 || !connected)
    return;
  // The mode button waits for the first status, which tells the type.
  Chan1Buttons[r]->setEnabled(true);
  Chan2Buttons[r]->setEnabled(true);
}

void TFormMain::DeviceStatus(TQsObject* sender, uint8_t, bool first) {
  const int r = RowOf(sender);
  if (r < 0)
    return;
  const TQsObject& d = *sender;
  const QColor face = ButtonFace();

  TypePanels[r]->setCaption(TypeLabel(d.DevType));
  NameEdits[r]->setText(d.DevName);

  // Written only on change, so a status that keeps the kind leaves the button alone.
  const TModeKind mode = ModeKindOf(d.DevType);
  QPushButton* modeButton = ModeButtons[r];
  if (modeButton->text() != mode.Caption)
    modeButton->setText(mode.Caption);
  if (modeButton->isEnabled() != mode.Enabled)
    modeButton->setEnabled(mode.Enabled);

  Sig1Shapes[r]->setFillColor(d.Signal1 ? clLime : clRed);

  if (!d.Signal2)
    Sig2Shapes[r]->setFillColor(clRed);
  else if (d.Flags & FlagSignal2Yellow)
    Sig2Shapes[r]->setFillColor(clYellow);
  else
    Sig2Shapes[r]->setFillColor(clLime);

  // Channel bits 0 and 3 say nothing: the buttons keep what they showed.
  switch (d.Flags & ChannelMask) {
    case 1:
      SetFace(Chan1Buttons[r], clLime);
      SetFace(Chan2Buttons[r], face);
      break;
    case 2:
      SetFace(Chan2Buttons[r], clLime);
      SetFace(Chan1Buttons[r], face);
      break;
    default:
      break;
  }

  if (d.Flags & FlagAuto)
    SetFace(modeButton, clYellow);
  else if (IsBypassType(d.DevType) && d.Bypass)
    SetFace(modeButton, clYellow);
  else
    SetFace(modeButton, face);

  const bool noSupply = HasNoSupplyIndicators(d.DevType);
  Pwr1Shapes[r]->setFillColor(noSupply ? face : d.Power1 ? clLime : clRed);
  Pwr2Shapes[r]->setFillColor(noSupply ? face : d.Power2 ? clLime : clRed);
  FanShapes[r]->setFillColor(noSupply ? face : (d.Flags & FlagFanAlarm) ? clRed : clLime);
  TempShapes[r]->setFillColor(noSupply ? face : (d.Flags & FlagTempAlarm) ? clRed : clLime);
  GpiShapes[r]->setFillColor((d.Flags & FlagGpi) ? clYellow : clWhite);

  // Last step: it may run the event loop, after which nothing more is done here.
  FollowGroup(sender, first);
}

void TFormMain::DeviceDisconnect(TQsObject* sender, int32_t) {
  const int r = RowOf(sender);
  if (r < 0)
    return;
  const QColor face = ButtonFace();
  TypePanels[r]->setCaption(QString());
  NameEdits[r]->setText(QString());
  for (TShape* s : {Pwr1Shapes[r], Pwr2Shapes[r], Sig1Shapes[r], Sig2Shapes[r], GpiShapes[r],
                    FanShapes[r], TempShapes[r]})
    s->setFillColor(face);
  for (QPushButton* b : {Chan1Buttons[r], Chan2Buttons[r], ModeButtons[r]})
    SetFace(b, face);
  for (QPushButton* b : {Chan1Buttons[r], Chan2Buttons[r], ModeButtons[r]})
    b->setEnabled(false);
  if (!ModeButtons[r]->text().isEmpty())
    ModeButtons[r]->setText(QString());
}
