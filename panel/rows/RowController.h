// One device row: its controls, its device link and its state. The row keeps its
// state from what the operator sets and what the link reports, shows that state
// in its controls and tool tips, and sends the operator's commands of the row; it
// tells the recorder what happened and goes out with every change of its state as
// a signal, which the alarms, the metrics and the group commands follow. The
// tool tips, the metrics and the alarms read the state, never a control.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include <QObject>

#include "device/DeviceLink.h"
#include "model/AlarmRecord.h"
#include "model/EventRecorder.h"
#include "model/RowState.h"
#include "panel/window/WindowLayout.h"
#include "settings/PanelSettings.h"

class OutOfServiceFrame;

class RowController : public QObject {
  Q_OBJECT
public:
  // Builds row r's controls inside frame and its link (not started). The
  // recorder must outlive the row.
  RowController(int r, BevelPanel* frame, const QFont& nameFont, EventRecorder& recorder,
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

  // The row as its events name it.
  RowContext who() const;

  // The row's alarm records, shown in the indicators' texts.
  void showAlarms(const RowAlarms& alarms);

  // Out of service (with its reason) or back: the row keeps polling and showing
  // its device, framed in dashes, its link box and type cell saying so.
  void setOutOfService(bool on, const QString& reason = QString());
  // The reason while out of service; none while in service.
  const std::optional<QString>& outOfService() const { return m_outOfService; }

  // The operator's commands of this row alone: the mode button's, and a name
  // entered in the name edit, sent exactly as typed.
  void sendMode();
  void sendName(const QString& typed);

  // Shutdown: no link signal acts on the row from here on.
  void detachLink();
  // Shutdown: stops the link's worker and waits for its end.
  void endLink();

signals:
  // Any part of the state changed. who: the row as its events name it.
  void stateChanged(int row, const RowState& state, const RowContext& who);
  // A changed status was shown (first: the first of its run). A receiver may run
  // the event loop, so this comes last.
  void statusShown(int row, const RowState& state, bool first);
  // The operator clicked a channel button.
  void channelClicked(int row, uint8_t channel);
  // The operator clicked the fan or temperature indicator while it showed an alarm.
  void acknowledgeClicked(int row);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void onLinkStateChanged(DeviceLink::State from, DeviceLink::State to);
  void onStatusChanged(const DeviceStatus& status, bool first);
  void onRunEnded();
  void show();
  void changed();

  const int m_row;
  RowWidgets m_w;
  EventRecorder& m_recorder;
  std::unique_ptr<DeviceLink> m_link;
  RowState m_state;
  AlarmAcks m_acks;  // as the alarm records last said
  std::optional<QString> m_outOfService;
  OutOfServiceFrame* m_outOfServiceFrame = nullptr;  // made when first needed
};
