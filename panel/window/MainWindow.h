// The panel window: ten device rows under a header of eleven column captions,
// the two header menus with their shortcuts, and the tab order. Each row is a
// RowController; link supervision, the alarm tick, the commands that reach
// across rows, the settings and the journal are objects of their own, and every
// event goes through the window's one event recorder.
// When the window goes it saves the settings and stops every link in row order.
#pragma once

#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include "panel/alarm/AlarmTick.h"
#include "panel/rows/GroupCommands.h"
#include "panel/rows/LinkSupervisor.h"
#include "model/EventRecorder.h"
#include "panel/window/PanelStyle.h"
#include "panel/rows/RowController.h"
#include "panel/rows/RowList.h"
#include "settings/SettingsFile.h"
#include "panel/window/PanelJournal.h"
#include "panel/window/WindowLayout.h"
#include "panel/window/WindowSettings.h"

class AlarmListWindow;
class QAction;
class QMenu;

class MainWindow : public QWidget {
  Q_OBJECT
public:
  using TonePlayer = AlarmTick::TonePlayer;

  // Builds the window and its ten links (none started) and reads the settings.
  explicit MainWindow(
      const QString& settingsPath = settingsPathFor(QCoreApplication::applicationFilePath()),
      QWidget* parent = nullptr);
  // Hides the window, saves the settings and stops every link in row order.
  ~MainWindow() override;

  RowController& row(int r) const { return *m_rows[size_t(r)]; }
  const RowList& rows() const { return m_rows; }
  // Every row's state, top to bottom.
  std::vector<RowState> rowStates() const;
  QAction* feedbackOption() const { return m_feedbackOption; }  // "Обратная связь"
  QAction* soundOption() const { return m_soundOption; }  // "Звуковая сигнализация"
  QMenu* feedbackMenu() const { return m_feedbackMenu; }
  QMenu* soundMenu() const { return m_soundMenu; }
  const HeaderWidgets& header() const { return m_header; }
  LinkSupervisor& supervisor() const { return *m_supervisor; }
  AlarmTick& alarmTick() const { return *m_alarmTick; }
  GroupCommands& groupCommands() const { return *m_groupCommands; }
  // Read at start, saved at the end; its error box shows a failed save.
  WindowSettings& settings() const { return *m_settings; }
  // "Журнал событий" (Ctrl+Shift+J) opens the journal window through it.
  PanelJournal& journal() const { return *m_journal; }
  // Every event of the rows, the alarms and the operator goes through it.
  EventRecorder& recorder() { return m_recorder; }

  // "Аварии" (Ctrl+Shift+L): made on the first press, raised by the next ones.
  AlarmListWindow& alarmList();

  // Shows the window, minimised or hidden, and asks for it to be the active one.
  void bringToFront();

  // The alarm tone; tests record it instead.
  void setTonePlayer(TonePlayer player) { m_alarmTick->setTonePlayer(std::move(player)); }

private:
  void buildMenus();
  void setTabOrder();
  void focusHeaderCell();
  void shutdown();

  HeaderWidgets m_header;
  EventRecorder m_recorder;
  RowList m_rows{};
  QMenu* m_feedbackMenu = nullptr;
  QAction* m_feedbackOption = nullptr;
  QMenu* m_soundMenu = nullptr;
  QAction* m_soundOption = nullptr;
  LinkSupervisor* m_supervisor = nullptr;
  AlarmTick* m_alarmTick = nullptr;
  GroupCommands* m_groupCommands = nullptr;
  WindowSettings* m_settings = nullptr;
  PanelJournal* m_journal = nullptr;
  AlarmListWindow* m_alarmList = nullptr;
  bool m_shutDown = false;
};
