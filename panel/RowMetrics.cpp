// Copies of the rows' state for the metrics endpoint.
#include "RowMetrics.h"

#include "MainWindow.h"
#include "StatusMetrics.h"

RowMetrics::RowMetrics(MainWindow& window) {
  for (int r = 0; r < RowCount; ++r) {
    const RowController& row = window.row(r);
    // Only when something changed: a changed reply, a link made or lost, a box or
    // an address edited.
    connect(&row, &RowController::stateChanged, this,
            [this, &row](int) { copyRow(row.row(), row.state()); });
    copyRow(r, row.state());
  }
}

void RowMetrics::copyRow(int r, const RowState& state) {
  RowCopy copy;
  copy.ticked = state.polled;
  copy.address = trimLow(state.address).toStdString();
  copy.status = shownStatus(state);
  const std::lock_guard lock(m_lock);
  m_rows[size_t(r)] = std::move(copy);
}

std::string RowMetrics::render() const {
  std::vector<StatusSample> samples;
  {
    const std::lock_guard lock(m_lock);
    for (int r = 0; r < RowCount; ++r) {
      const RowCopy& row = m_rows[size_t(r)];
      if (!row.ticked)
        continue;
      samples.push_back(
          {{{"row", std::to_string(r + 1)}, {"address", row.address}}, row.status, std::nullopt});
    }
  }
  return renderStatusMetrics(samples);
}
