// The panel window: ten device rows under a header of eleven column captions,
// the two header menus with their shortcuts, and the tab order. Each row is a
// RowController; link supervision, the alarm tick and the commands that reach
// across rows are objects of their own. The window keeps its setup in the
// settings file and, when it goes, saves it and stops every link in row order.
#pragma once

#include <functional>

#include <QCoreApplication>
#include <QString>
#include <QWidget>

#include "AlarmTick.h"
#include "JournalEntry.h"
#include "GroupCommands.h"
#include "LinkSupervisor.h"
#include "LinkEventLog.h"
#include "PanelSettings.h"
#include "PanelStyle.h"
#include "RowController.h"
#include "RowList.h"
#include "SettingsFile.h"
#include "WindowLayout.h"

class JournalStore;
class JournalWindow;
class QAction;
class QMenu;

class MainWindow : public QWidget {
  Q_OBJECT
public:
  using TonePlayer = AlarmTick::TonePlayer;
  using ErrorBox = std::function<void(const QString& text)>;

  // Builds the window and its ten links (none started) and reads the settings.
  explicit MainWindow(
      const QString& settingsPath = settingsPathFor(QCoreApplication::applicationFilePath()),
      QWidget* parent = nullptr);
  // Hides the window, saves the settings and stops every link in row order.
  ~MainWindow() override;

  RowController& row(int r) const { return *m_rows[size_t(r)]; }
  const RowList& rows() const { return m_rows; }
  QAction* feedbackOption() const { return m_feedbackOption; }  // "Обратная связь"
  QAction* soundOption() const { return m_soundOption; }  // "Звуковая сигнализация"
  QMenu* feedbackMenu() const { return m_feedbackMenu; }
  QMenu* soundMenu() const { return m_soundMenu; }
  const HeaderWidgets& header() const { return m_header; }
  LinkSupervisor& supervisor() const { return *m_supervisor; }
  AlarmTick& alarmTick() const { return *m_alarmTick; }
  GroupCommands& groupCommands() const { return *m_groupCommands; }
  const QString& settingsPath() const { return m_settingsPath; }
  // The colour that stands for nothing to show.
  QColor buttonFace() const;

  // The alarm tone and the settings error box; tests record them instead.
  void setTonePlayer(TonePlayer player) { m_alarmTick->setTonePlayer(std::move(player)); }
  void setErrorBox(ErrorBox box) { m_errorBox = std::move(box); }
  const ErrorBox& errorBox() const { return m_errorBox; }

  // Where the rows' link events and the operator's commands are recorded; none
  // unless set. The journal must outlive the window.
  void setJournal(JournalStore* journal);
  // "Журнал событий" (Ctrl+Shift+J): opens the journal window, or brings it to the
  // front. The window exists from its first opening on.
  void showJournal();
  JournalWindow* journalWindow() const { return m_journalWindow; }

  // Writes the settings file from the window's position, the rows' states and
  // the two options; a failure goes to the error box. A file that could not be
  // read at start is not saved over: that is a failure too, naming the reason.
  void saveSettings();
  // The window's end saves nothing: for a run that ends before it has begun (a
  // termination signal during start-up), which has nothing to keep.
  void leaveSettingsFileAlone() { m_settingsLeftAlone = true; }
  // Why the settings file could not be read at start; empty when it could, or
  // when there was none.
  const QString& settingsLoadError() const { return m_settingsLoadError; }

private:
  void buildMenus();
  void setTabOrder();
  void focusHeaderCell();
  PanelSettings currentSettings() const;
  void applySettings(const PanelSettings& settings);
  void logSettingsLoaded(SettingsFile::LoadResult result, const QString& error);
  void journalOption(const QAction* option, bool on);
  void shutdown();

  const QString m_settingsPath;
  QString m_settingsLoadError;
  bool m_settingsLeftAlone = false;
  HeaderWidgets m_header;
  LinkEventLog m_eventLog;
  RowList m_rows{};
  QMenu* m_feedbackMenu = nullptr;
  QAction* m_feedbackOption = nullptr;
  QMenu* m_soundMenu = nullptr;
  QAction* m_soundOption = nullptr;
  LinkSupervisor* m_supervisor = nullptr;
  AlarmTick* m_alarmTick = nullptr;
  GroupCommands* m_groupCommands = nullptr;
  ErrorBox m_errorBox;
  bool m_shutDown = false;
  JournalStore* m_journal = nullptr;
  JournalWindow* m_journalWindow = nullptr;
};
