// The alarm list: a table that follows the controller's lines, and the buttons'
// dialogs.
#include "panel/alarm/AlarmListWindow.h"

#include <algorithm>

#include <QDialog>
#include <QHeaderView>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "journal/JournalEntry.h"
#include "panel/alarm/AlarmStatisticsView.h"
#include "panel/alarm/OutOfServiceDialog.h"
#include "panel/alarm/ShelveDialog.h"

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

QPushButton* button(QWidget* parent, const char* text) {
  auto* b = new QPushButton(utf8(text), parent);
  b->setAccessibleName(utf8(text));
  b->setAutoDefault(false);
  return b;
}

bool isRowLine(const AlarmListLine& line) { return line.condition < 0; }

}  // namespace

const QStringList& AlarmListWindow::columnTitles() {
  static const QStringList titles{
      utf8("Строка"),    utf8("Адрес"), utf8("Имя"),         utf8("Авария"),   utf8("Приоритет"),
      utf8("Состояние"), utf8("С"),     utf8("Квитирована"), utf8("Отложена"), utf8("Первая")};
  return titles;
}

AlarmListWindow::AlarmListWindow(const QString& journalPath, int maxShelveHours, QWidget* parent)
    : QWidget(parent), m_maxShelveHours(maxShelveHours), m_now([] { return journalNow(); }) {
  setWindowTitle(utf8("Аварии"));
  setAccessibleName(utf8("Аварии"));
  m_table = new QTableWidget(this);
  m_table->setAccessibleName(utf8("Список аварий"));
  m_table->setColumnCount(int(columnTitles().size()));
  m_table->setHorizontalHeaderLabels(columnTitles());
  m_table->verticalHeader()->hide();
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->horizontalHeader()->setStretchLastSection(true);

  m_acknowledge = button(this, "Квитировать");
  m_silence = button(this, "Тишина");
  m_shelve = button(this, "Отложить…");
  m_unshelve = button(this, "Вернуть");
  m_outOfService = button(this, "Вывести из работы…");
  m_backInService = button(this, "Вернуть в работу");

  auto* list = new QWidget(this);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->addWidget(m_table);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b :
       {m_acknowledge, m_silence, m_shelve, m_unshelve, m_outOfService, m_backInService})
    buttons->addWidget(b);
  buttons->addStretch();
  listLayout->addLayout(buttons);

  m_statistics = new AlarmStatisticsView(journalPath, this);
  m_tabs = new QTabWidget(this);
  m_tabs->setAccessibleName(utf8("Вид"));
  m_tabs->addTab(list, utf8("Список"));
  m_tabs->addTab(m_statistics, utf8("Статистика"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  resize(900, 360);

  connect(m_acknowledge, &QPushButton::clicked, this, &AlarmListWindow::acknowledge);
  connect(m_silence, &QPushButton::clicked, this, &AlarmListWindow::silenceRequested);
  connect(m_shelve, &QPushButton::clicked, this, &AlarmListWindow::shelve);
  connect(m_unshelve, &QPushButton::clicked, this, &AlarmListWindow::unshelve);
  connect(m_outOfService, &QPushButton::clicked, this, &AlarmListWindow::takeOutOfService);
  connect(m_backInService, &QPushButton::clicked, this, &AlarmListWindow::backInService);
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &AlarmListWindow::updateButtons);
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
    if (m_tabs->widget(index) == m_statistics) {
      m_statistics->setClock(m_now);
      m_statistics->refresh();
    }
  });
  // The window's silence, as in the main window.
  auto* silence = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), this);
  connect(silence, &QShortcut::activated, this, &AlarmListWindow::silenceRequested);
  updateButtons();
}

void AlarmListWindow::showAndRaise() {
  show();
  raise();
  activateWindow();
}

void AlarmListWindow::setLines(std::vector<AlarmListLine> lines) {
  std::vector<Key> selected;
  for (const AlarmListLine& line : selectedLines())
    selected.push_back({line.row, line.condition});
  std::stable_sort(lines.begin(), lines.end(), [](const AlarmListLine& a, const AlarmListLine& b) {
    return std::tie(a.priorityRank, a.sinceMs, a.row, a.condition) <
           std::tie(b.priorityRank, b.sinceMs, b.row, b.condition);
  });
  if (lines == m_lines)
    return;
  m_lines = std::move(lines);
  const QSignalBlocker block(m_table);
  m_table->clearSelection();
  m_table->setRowCount(int(m_lines.size()));
  for (int r = 0; r < int(m_lines.size()); ++r) {
    const AlarmListLine& l = m_lines[size_t(r)];
    const QString cells[] = {QString::number(l.row),
                             l.address,
                             l.name,
                             l.alarm,
                             l.priority,
                             l.state,
                             l.since,
                             l.acknowledged,
                             l.shelved,
                             l.firstOut ? utf8("первая") : QString()};
    for (int c = 0; c < int(std::size(cells)); ++c) {
      QTableWidgetItem* item = m_table->item(r, c);
      if (!item) {
        item = new QTableWidgetItem;
        m_table->setItem(r, c, item);
      }
      item->setText(cells[c]);
    }
    // Through the selection model: selectRow would follow modifier keys held meanwhile.
    if (std::find(selected.begin(), selected.end(), Key{l.row, l.condition}) != selected.end())
      m_table->selectionModel()->select(m_table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  updateButtons();
}

std::vector<AlarmListLine> AlarmListWindow::selectedLines() const {
  std::vector<AlarmListLine> out;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
    if (index.row() < int(m_lines.size()))
      out.push_back(m_lines[size_t(index.row())]);
  return out;
}

void AlarmListWindow::updateButtons() {
  const std::vector<AlarmListLine> selected = selectedLines();
  const bool one = selected.size() == 1;
  const bool rowLine = one && isRowLine(selected.front());
  const bool shelved = one && !selected.front().shelved.isEmpty();
  m_shelve->setEnabled(one && !rowLine && !shelved);
  m_unshelve->setEnabled(shelved);
  m_outOfService->setEnabled(!rowLine);
  m_backInService->setEnabled(rowLine);
}

bool AlarmListWindow::run(QDialog& dialog) {
  return m_runDialog ? m_runDialog(dialog) : dialog.exec() == QDialog::Accepted;
}

void AlarmListWindow::acknowledge() {
  QList<Key> keys;
  for (const AlarmListLine& line : selectedLines())
    if (!isRowLine(line))
      keys << Key{line.row, line.condition};
  emit acknowledgeRequested(keys);
}

void AlarmListWindow::shelve() {
  const std::vector<AlarmListLine> selected = selectedLines();
  if (selected.size() != 1 || isRowLine(selected.front()))
    return;
  const AlarmListLine& line = selected.front();
  ShelveDialog dialog(utf8("Строка %1, %2").arg(line.row).arg(line.alarm), m_maxShelveHours, this);
  if (run(dialog))
    emit shelveRequested({line.row, line.condition}, dialog.durationMs(), dialog.reason());
}

void AlarmListWindow::unshelve() {
  const std::vector<AlarmListLine> selected = selectedLines();
  if (selected.size() == 1 && !selected.front().shelved.isEmpty())
    emit unshelveRequested({selected.front().row, selected.front().condition});
}

void AlarmListWindow::takeOutOfService() {
  const std::vector<AlarmListLine> selected = selectedLines();
  OutOfServiceDialog dialog(selected.empty() ? 1 : selected.front().row, m_now(), this);
  if (run(dialog))
    emit outOfServiceRequested(dialog.row(), dialog.reason(), dialog.endMs());
}

void AlarmListWindow::backInService() {
  const std::vector<AlarmListLine> selected = selectedLines();
  if (selected.size() == 1 && isRowLine(selected.front()))
    emit backInServiceRequested(selected.front().row);
}
