// The alarm list: a table that follows the controller's lines, and the buttons'
// dialogs.
#include "panel/alarm/AlarmListWindow.h"

#include <algorithm>

#include <QHeaderView>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "journal/JournalEntry.h"
#include "panel/alarm/AlarmStatisticsView.h"
#include "protocol/Utf8.h"

namespace {

QPushButton* button(QWidget* parent, const char* text) {
  auto* b = new QPushButton(utf8(text), parent);
  b->setAccessibleName(utf8(text));
  b->setAutoDefault(false);
  return b;
}

}  // namespace

const QStringList& AlarmListWindow::columnTitles() {
  static const QStringList titles{utf8("Строка"), utf8("Адрес"),       utf8("Имя"),
                                  utf8("Авария"), utf8("Приоритет"),   utf8("Состояние"),
                                  utf8("С"),      utf8("Квитирована"), utf8("Первая")};
  return titles;
}

AlarmListWindow::AlarmListWindow(const QString& journalPath, QWidget* parent)
    : QWidget(parent), m_now([] { return journalNow(); }) {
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

  auto* list = new QWidget(this);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->addWidget(m_table);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {m_acknowledge, m_silence})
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
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
    if (m_tabs->widget(index) == m_statistics) {
      m_statistics->setClock(m_now);
      m_statistics->refresh();
    }
  });
  // The window's silence and acknowledgement, as in the main window.
  auto* silence = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), this);
  connect(silence, &QShortcut::activated, this, &AlarmListWindow::silenceRequested);
  auto* acknowledgeAll = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), this);
  connect(acknowledgeAll, &QShortcut::activated, this, [this] { emit acknowledgeRequested({}); });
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
  if (lines == m_lines)
    return;
  m_lines = std::move(lines);
  const QSignalBlocker block(m_table);
  m_table->clearSelection();
  m_table->setRowCount(int(m_lines.size()));
  for (int r = 0; r < int(m_lines.size()); ++r) {
    const AlarmListLine& l = m_lines[size_t(r)];
    const QString cells[] = {QString::number(l.row + 1),
                             l.address,
                             l.name,
                             l.alarm,
                             l.priority,
                             l.state,
                             l.since,
                             l.acknowledged,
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
}

std::vector<AlarmListLine> AlarmListWindow::selectedLines() const {
  std::vector<AlarmListLine> out;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
    if (index.row() < int(m_lines.size()))
      out.push_back(m_lines[size_t(index.row())]);
  return out;
}

void AlarmListWindow::acknowledge() {
  QList<Key> keys;
  for (const AlarmListLine& line : selectedLines())
    keys << Key{line.row, line.condition};
  emit acknowledgeRequested(keys);
}
