// Copies of the rows' state for the metrics endpoint.
#include "RowMetrics.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "MainWindow.h"
#include "StatusMetrics.h"

RowMetrics::RowMetrics(MainWindow& window) : m_window(window) {
  for (int r = 0; r < RowCount; ++r) {
    const Row& row = window.row(r);
    auto copy = [this, r] { copyRow(r); };
    // Each of these comes only when something changed: a changed reply, a link
    // made or lost, a box or an address edited.
    connect(row.link.get(), &DeviceLink::statusChanged, this, copy);
    connect(row.link.get(), &DeviceLink::linked, this, copy);
    connect(row.link.get(), &DeviceLink::runEnded, this, copy);
    connect(row.linkBox, &QCheckBox::toggled, this, copy);
    connect(row.addressEdit, &QLineEdit::textChanged, this, copy);
    copyRow(r);
  }
}

void RowMetrics::copyRow(int r) {
  const Row& row = m_window.row(r);
  RowCopy copy;
  copy.ticked = row.linkBox->isChecked();
  copy.address = trimLow(row.addressEdit->text()).toStdString();
  // The row shows a device from its first status until its link is lost.
  if (row.link->hasStatus() && row.channel1Button->isEnabled())
    copy.status = row.link->status();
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
