// Commands that reach across rows: a channel click sent to the row or its whole
// sync group, and group following after a row's status changed. The decisions
// are GroupRules' pure functions; this object applies them to the rows' links.
#pragma once

#include <cstdint>
#include <functional>

#include <QObject>

#include "model/EventRecorder.h"
#include "model/GroupRules.h"
#include "panel/rows/RowList.h"

class GroupCommands : public QObject {
  Q_OBJECT
public:
  using FeedbackOn = std::function<bool()>;

  // Follows every row's channel clicks and shown statuses; the rows and the
  // recorder must outlive this object.
  GroupCommands(const RowList& rows, EventRecorder& recorder, FeedbackOn feedbackOn,
                QObject* parent = nullptr);

  // A channel button of row r was clicked.
  void onChannelClicked(int r, uint8_t channel);
  // Row r showed a changed status (first: the first of its run).
  void followGroupFrom(int r, bool first);

private:
  GroupView groupView() const;

  RowList m_rows;
  EventRecorder& m_recorder;
  FeedbackOn m_feedbackOn;
};
