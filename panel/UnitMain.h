// The panel window: ten device rows under a header of eleven column captions, the
// row model (one array of ten per kind of row control, plus the connections), the
// two timers and the two header menus. Handlers live in the files named after
// their job: RowDisplay.cpp (connection events), Commands.cpp (operator commands
// and group following), Supervision.cpp (timers), PanelSettings.cpp (settings).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QColor>
#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include "Settings.h"
#include "UnitThread.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QTimer;
class TBevelPanel;
class TKeyUpEdit;
class TShape;

constexpr int RowCount = 10;

// Colours of the row display; button face stands for nothing to show.
inline const QColor clLime{0, 255, 0};
inline const QColor clRed{255, 0, 0};
inline const QColor clYellow{255, 255, 0};
inline const QColor clWhite{255, 255, 255};

// The row index a row control carries (dynamic property "Tag"); -1 for none.
int TagOf(const QObject* control);

// Text without its leading and trailing characters of codes 0 to 32.
QString TrimLow(const QString& text);

// The look the window is laid out for: the panel's style over Fusion with its
// standard palette, so that button face and the bevel colours are the same
// everywhere.
void SetupPanelStyle();

// The window's font: a sans-serif with Cyrillic, 11 pixels high.
QFont PanelFont();

class TFormMain : public QWidget {
  Q_OBJECT
public:
  explicit TFormMain(const QString& settingsPath =
                         SettingsPathFor(QCoreApplication::applicationFilePath()),
                     QWidget* parent = nullptr);
  // Hides the window, then runs FormDestroy (once).
  ~TFormMain() override;

  // Row model, indexed by row 0..9.
  std::array<std::unique_ptr<TQsObject>, RowCount> Devices;
  std::array<QCheckBox*, RowCount> ConBoxes{};
  std::array<QCheckBox*, RowCount> SyncBoxes{};
  std::array<QLineEdit*, RowCount> AddrEdits{};
  std::array<TBevelPanel*, RowCount> TypePanels{};
  std::array<TKeyUpEdit*, RowCount> NameEdits{};
  std::array<QPushButton*, RowCount> Chan1Buttons{};
  std::array<QPushButton*, RowCount> Chan2Buttons{};
  std::array<QPushButton*, RowCount> ModeButtons{};
  std::array<TShape*, RowCount> Sig1Shapes{};
  std::array<TShape*, RowCount> Sig2Shapes{};
  std::array<TShape*, RowCount> Pwr1Shapes{};
  std::array<TShape*, RowCount> Pwr2Shapes{};
  std::array<TShape*, RowCount> GpiShapes{};
  std::array<TShape*, RowCount> FanShapes{};
  std::array<TShape*, RowCount> TempShapes{};
  std::array<TBevelPanel*, RowCount> RowPanels{};

  // Header menus and their check items.
  QMenu* SMenu = nullptr;
  QAction* FeedBack = nullptr;  // "Обратная связь"
  QMenu* AMenu = nullptr;
  QAction* AlarmOn = nullptr;   // "Звуковая сигнализация"

  QTimer* TimerCon = nullptr;   // supervision, 1000 ms
  QTimer* Alarm = nullptr;      // sound alarm, 500 ms

  // The alarm tone; tests replace it to count the calls.
  std::function<void(uint16_t frequency, uint32_t durationMs)> ToneFunc;
  // Shows a settings error to the operator (a modal error box); tests replace it.
  std::function<void(const QString& text)> ErrorBox;

  const QString& SettingsPath() const { return FSettingsPath; }
  // The colour that stands for nothing to show.
  QColor ButtonFace() const;

  // Creation and destruction.
  void FormCreate(QObject* sender);
  void FormDestroy(QObject* sender);
  void FirstIdle();

  // Row display (RowDisplay.cpp).
  void DeviceConnect(TQsObject* sender, bool connected);
  void DeviceStatus(TQsObject* sender, uint8_t changedFlags, bool first);
  void DeviceDisconnect(TQsObject* sender, int32_t exitCode);

  // Operator commands and group following (Commands.cpp).
  void Btn10Click(QObject* sender);
  void Btn20Click(QObject* sender);
  void BtnA0Click(QObject* sender);
  void EditN0KeyUp(QObject* sender, int key, Qt::KeyboardModifiers modifiers);
  void FollowGroup(TQsObject* d, bool first);

  // Supervision and sound alarm (Supervision.cpp).
  void TimerConTimer(QObject* sender);
  void AlarmTimer(QObject* sender);

  // Settings file (PanelSettings.cpp).
  void LoadSettings();
  void SaveSettings();

private:
  void BuildLayout();
  void BindHandlers();
  void SetTabOrder();

  QString FSettingsPath;
  bool FDestroyed = false;
};
