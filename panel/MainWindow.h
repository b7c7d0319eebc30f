// The panel window: ten device rows under a header of eleven column captions. Each
// row is one Row (its controls and its device link); the window shows what the
// links report, sends what the operator asks, supervises the links once a second,
// sounds the alarm and keeps its setup in the settings file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <QCoreApplication>
#include <QDateTime>
#include <QString>
#include <QWidget>

#include "DeviceLink.h"
#include "GroupRules.h"
#include "JournalEntry.h"
#include "LinkEventLog.h"
#include "PanelSettings.h"
#include "SettingsFile.h"
#include "WindowLayout.h"

class JournalStore;
class JournalWindow;
class NoticeChannel;
class QAction;
class QMenu;
class QTimer;

// A row's controls and the link to its device.
struct Row : RowWidgets {
  std::unique_ptr<DeviceLink> link;
};

// Text without its leading and trailing characters of codes 0 to 32.
QString trimLow(const QString& text);

// The look the window is laid out for: the panel's style over Fusion with its
// standard palette, so that button face and the bevel colours are the same
// everywhere.
void setupPanelStyle();

// The window's font: a sans-serif with Cyrillic, 11 pixels high.
QFont panelFont();

class MainWindow : public QWidget {
  Q_OBJECT
public:
  using TonePlayer = std::function<void(uint16_t frequency, uint32_t durationMs)>;
  using ErrorBox = std::function<void(const QString& text)>;

  // Builds the window and its ten links (none started) and reads the settings.
  explicit MainWindow(
      NoticeChannel& channel,
      const QString& settingsPath = settingsPathFor(QCoreApplication::applicationFilePath()),
      QWidget* parent = nullptr);
  // Hides the window, saves the settings and stops every link in row order.
  ~MainWindow() override;

  const Row& row(int r) const { return m_rows[size_t(r)]; }
  Row& row(int r) { return m_rows[size_t(r)]; }
  QAction* feedbackOption() const { return m_feedbackOption; }  // "Обратная связь"
  QAction* soundOption() const { return m_soundOption; }  // "Звуковая сигнализация"
  QMenu* feedbackMenu() const { return m_feedbackMenu; }
  QMenu* soundMenu() const { return m_soundMenu; }
  QTimer* supervisionTimer() const { return m_supervisionTimer; }
  QTimer* alarmTimer() const { return m_alarmTimer; }
  const QString& settingsPath() const { return m_settingsPath; }
  // The colour that stands for nothing to show.
  QColor buttonFace() const;

  // The alarm tone and the settings error box; tests record them instead.
  void setTonePlayer(TonePlayer player) { m_playTone = std::move(player); }
  void setErrorBox(ErrorBox box) { m_errorBox = std::move(box); }
  const ErrorBox& errorBox() const { return m_errorBox; }

  // Where the row's link events and the operator's commands are recorded; none
  // unless set. The journal must outlive the window.
  void setJournal(JournalStore* journal) { m_journal = journal; }
  // "Журнал событий" (Ctrl+Shift+J): opens the journal window, or brings it to the
  // front. The window exists from its first opening on.
  void showJournal();
  JournalWindow* journalWindow() const { return m_journalWindow; }

  // Writes the settings file from what the window shows; a failure goes to the
  // error box. A file that could not be read at start is not saved over: that is
  // a failure too, naming the reason.
  void saveSettings();
  // The window's end saves nothing: for a run that ends before it has begun (a
  // termination signal during start-up), which has nothing to keep.
  void leaveSettingsFileAlone() { m_settingsLeftAlone = true; }
  // Why the settings file could not be read at start; empty when it could, or
  // when there was none.
  const QString& settingsLoadError() const { return m_settingsLoadError; }

public slots:
  // Operator commands of a row.
  void onChannelClicked(int row, uint8_t channel);
  void onModeClicked(int row);
  void onNameKeyReleased(int row, int key);

  // Starts the ticked rows that are not connected and stops the cleared rows
  // that still run (the supervision timer's tick).
  void superviseLinks();
  // One tone when any connected device alarms (the alarm timer's tick).
  void soundAlarm();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
  void focusHeaderCell();

private:
  void wireRow(int r);
  void setTabOrder();
  void showLinked(int r, bool connected);
  void showStatus(int r, bool first);
  void clearRow(int r);
  void updateTexts(int r);
  void followGroupFrom(int r, bool first);
  void logStatus(int r, bool first);
  void logRowCommand(int r, const QString& what);
  void logSettingsLoaded(SettingsFile::LoadResult result, const QString& error);
  void journal(int r, JournalCode code, const QString& text);
  GroupView groupView() const;
  PanelSettings currentSettings() const;
  void applySettings(const PanelSettings& settings);
  void shutdown();

  NoticeChannel& m_channel;
  const QString m_settingsPath;
  QString m_settingsLoadError;
  bool m_settingsLeftAlone = false;
  HeaderWidgets m_header;
  std::array<Row, RowCount> m_rows;
  std::array<int, RowCount> m_rates{};          // replies per second, for the type cell's tip
  std::array<QDateTime, RowCount> m_linkSince;  // when the row's link state last changed
  QMenu* m_feedbackMenu = nullptr;
  QAction* m_feedbackOption = nullptr;
  QMenu* m_soundMenu = nullptr;
  QAction* m_soundOption = nullptr;
  QTimer* m_supervisionTimer = nullptr;
  QTimer* m_alarmTimer = nullptr;
  TonePlayer m_playTone;
  ErrorBox m_errorBox;
  bool m_shutDown = false;
  LinkEventLog m_eventLog;
  JournalStore* m_journal = nullptr;
  JournalWindow* m_journalWindow = nullptr;
};
