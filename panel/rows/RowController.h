// One device row: its controls, its device link and its state. The row keeps its
// state from what the operator sets and what the link reports, and shows that
// state in its controls; the tool tips, the metrics and the alarms read the state,
// never a control. Commands that reach other rows go out as signals.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include <QList>

#include <QObject>

#include "device/DeviceLink.h"
#include "journal/JournalEntry.h"
#include "settings/PanelSettings.h"
#include "model/RowState.h"
#include "panel/window/WindowLayout.h"

class JournalStore;
class LinkEventLog;

class RowController : public QObject {
  Q_OBJECT
public:
  // Builds row r's controls inside frame and its link (not started).
  RowController(int r, BevelPanel* frame, const QFont& nameFont, LinkEventLog& eventLog,
                QObject* parent = nullptr);
  ~RowController() override;

  int row() const { return m_row; }
  const RowState& state() const { return m_state; }
  DeviceLink& link() const { return *m_link; }

  // The row's controls, left to right.
  BevelPanel* strip() const { return m_w.strip; }
  QCheckBox* linkBox() const { return m_w.linkBox; }
  QCheckBox* syncBox() const { return m_w.syncBox; }
  QLineEdit* addressEdit() const { return m_w.addressEdit; }
  BevelPanel* typeCell() const { return m_w.typeCell; }
  NameEdit* nameEdit() const { return m_w.nameEdit; }
  QPushButton* channel1Button() const { return m_w.channel1Button; }
  QPushButton* channel2Button() const { return m_w.channel2Button; }
  QPushButton* modeButton() const { return m_w.modeButton; }
  Shape* signal1() const { return m_w.signal1; }
  Shape* signal2() const { return m_w.signal2; }
  Shape* gpi() const { return m_w.gpi; }
  Shape* power1() const { return m_w.power1; }
  Shape* power2() const { return m_w.power2; }
  Shape* fan() const { return m_w.fan; }
  Shape* temperature() const { return m_w.temperature; }
  // Tab order, left to right.
  std::array<QWidget*, 7> focusChain() const;

  // The settings of the row: its boxes and its address as used.
  RowSettings settings() const;
  void applySettings(const RowSettings& settings);

  // Operator commands of the row alone.
  void onModeClicked();
  void onNameKeyReleased(int key);

  // Writes an operator command of this row to the event log.
  void logCommand(const QString& what) const;
  // Where the row's link events and commands are recorded; none unless set. The
  // journal must outlive the row.
  void setJournal(JournalStore* journal) { m_journal = journal; }
  // Records an entry of this row: its address and the device's last reported name
  // go with it. Returns the entry's id; 0 without a journal.
  int64_t journal(JournalCode code, const QString& text) const;
  // The address the row's lines name: the link's while it runs, else the edit's.
  QString tagAddress() const;

  // The alarm tick's record of the row's alarms, shown in the indicators' texts.
  void setAlarmAcks(const AlarmAck& fan, const AlarmAck& temperature);
  // The journal entries of the device's lost signals and supplies that are still
  // open and not yet acknowledged; taking them counts as acknowledging them.
  QList<qint64> takeOpenAlarmEntries();
  // These entries were acknowledged elsewhere.
  void dropOpenAlarmEntries(const QList<qint64>& ids);

  // Shutdown: no link signal acts on the row from here on.
  void detachLink();
  // Shutdown: stops the link's worker and waits for its end.
  void endLink();

signals:
  // Any part of the state changed.
  void stateChanged(int row);
  // A changed status was shown (first: the first of its run). A receiver may run
  // the event loop, so this comes last.
  void statusShown(int row, bool first);
  // The operator clicked a channel button.
  void channelClicked(int row, uint8_t channel);
  // The operator clicked the fan or temperature indicator while it showed an alarm.
  void acknowledgeClicked(int row);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void onLinkState(DeviceLink::State state);
  void onCannotConnect();
  void onLinked();
  void onStatus(bool first);
  void onRunEnded();
  void logStatus(bool first, const std::optional<DeviceStatus>& before);
  void closeConditionEntries();
  void show();
  void changed();

  const int m_row;
  RowWidgets m_w;
  LinkEventLog& m_eventLog;
  JournalStore* m_journal = nullptr;
  std::unique_ptr<DeviceLink> m_link;
  DeviceLink::State m_linkState = DeviceLink::State::Unconnected;  // as last told
  RowState m_state;
  // Per DeviceCondition: the open "lost" entry; 0 while the condition is fine.
  std::array<int64_t, 4> m_conditionEntries{};
  QList<qint64> m_unacknowledgedEntries;
};
