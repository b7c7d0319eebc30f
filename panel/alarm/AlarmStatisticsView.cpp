// The statistics view: one read of the last 30 days, three reports from it.
#include "panel/alarm/AlarmStatisticsView.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QCoreApplication>
#include <QEvent>

#include "journal/AlarmHistory.h"
#include "protocol/Utf8.h"

namespace {

// Fills the statistics table from one journal read made on a worker thread. refresh() starts the
// thread, which leaves an error or one report per period in m_result and posts a ReadDone event to
// this object; event() then joins the thread on the UI thread and show() writes the cells.
// m_reading belongs to the UI thread and lets no second read start before the first has been
// shown.
constexpr int64_t DayMs = 24LL * 3600 * 1000;
const QEvent::Type ReadDone = QEvent::Type(QEvent::registerEventType());

QString valueText(const AlarmFigure& f) {
  // A figure without a value shows a dash, not a zero; 12.34 with one decimal reads "12,3", with
  // the Russian decimal comma.
  return f.value ? QLocale(QLocale::Russian).toString(*f.value, 'f', f.decimals) : utf8("—");
}

}  // namespace

AlarmStatisticsView::AlarmStatisticsView(QString journalPath, QWidget* parent)
    : QWidget(parent), m_journalPath(std::move(journalPath)), m_now([] { return journalNow(); }) {
  setAccessibleName(utf8("Статистика"));
  m_table = new QTableWidget(this);
  m_table->setAccessibleName(utf8("Показатели аварий"));
  m_table->setColumnCount(5);
  m_table->setHorizontalHeaderLabels(
      {utf8("Показатель"), utf8("24 ч"), utf8("7 дней"), utf8("30 дней"), utf8("Цель")});
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_table->horizontalHeader()->setStretchLastSection(true);
  m_refresh = new QPushButton(utf8("Обновить"), this);
  m_refresh->setAccessibleName(utf8("Обновить"));
  m_status = new QLabel(this);
  // An error text is shown as it is, even if it holds characters that look like markup.
  m_status->setTextFormat(Qt::PlainText);
  m_status->setAccessibleName(utf8("Состояние статистики"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_table);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_status, 1);
  bottom->addWidget(m_refresh);
  layout->addLayout(bottom);

  connect(m_refresh, &QPushButton::clicked, this, &AlarmStatisticsView::refresh);
}

// Waits for a read still running: the thread uses this object, and destroying a joinable
// std::thread ends the program.
AlarmStatisticsView::~AlarmStatisticsView() {
  // The reader's result, posted to this object, is dropped with it.
  if (m_reader.joinable())
    m_reader.join();
}

void AlarmStatisticsView::refresh() {
  if (m_reading)
    return;
  if (m_reader.joinable())
    m_reader.join();
  m_reading = true;
  m_refresh->setEnabled(false);
  m_status->setText(utf8("Журнал читается…"));
  // The clock is read once, here on the UI thread, so all periods end at the same millisecond and
  // the worker never calls m_now.
  const int64_t toMs = m_now();
  m_reader = std::thread([this, path = m_journalPath, toMs] {
    auto result = std::make_unique<Result>();
    AlarmHistory history;
    // The last period must be the longest, as the others are cut from its entries. 30 days are
    // 2,592,000,000 ms, more than a 32-bit int holds, hence the 64-bit DayMs.
    const int64_t longest = toMs - PeriodDays[std::size(PeriodDays) - 1] * DayMs;
    result->error = readAlarmHistory(path, alarmHistoryCodes(), longest, toMs, history);
    if (result->error.isEmpty()) {
      for (const int days : PeriodDays)
        result->reports.push_back(alarmReport(history.entries, toMs - days * DayMs, toMs));
    }
    m_result = std::move(result);
    auto* done = new QEvent(ReadDone);  // made before the release, as the result is
    m_posted.fetch_add(1, std::memory_order_release);
    QCoreApplication::postEvent(this, done);
  });
}

bool AlarmStatisticsView::event(QEvent* e) {
  m_posted.load(std::memory_order_acquire);  // before the first look at the result
  if (e->type() != ReadDone)
    return QWidget::event(e);
  // The worker has at most its return from postEvent left, so this wait is short; it also leaves
  // m_reader free for the next refresh().
  m_reader.join();
  show(*m_result);
  return true;
}

void AlarmStatisticsView::show(const Result& result) {
  m_reading = false;
  m_refresh->setEnabled(true);
  // On an error the table keeps its earlier figures, and refreshed() is still emitted so that a
  // listener learns the read is over.
  if (!result.error.isEmpty()) {
    m_status->setText(utf8("Журнал не прочитан: ") + result.error);
    emit refreshed();
    return;
  }
  m_status->clear();
  // front() is valid here because a read without an error adds a report for each period.
  const std::vector<AlarmFigure> names = alarmFigures(result.reports.front());
  m_table->setRowCount(int(names.size()));
  for (int r = 0; r < int(names.size()); ++r) {
    m_table->setItem(r, 0, new QTableWidgetItem(names[size_t(r)].russian));
    for (int p = 0; p < int(result.reports.size()); ++p) {
      // The figure is found by its index, so alarmFigures() must give the same figures in the same
      // order for each report.
      const AlarmFigure f = alarmFigures(result.reports[size_t(p)])[size_t(r)];
      auto* item = new QTableWidgetItem(valueText(f));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      m_table->setItem(r, 1 + p, item);
    }
    m_table->setItem(r, 4, new QTableWidgetItem(names[size_t(r)].russianTargetText));
  }
  emit refreshed();
}
