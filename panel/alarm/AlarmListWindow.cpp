// The alarm list: a table that follows the controller's lines, and the buttons'
// dialogs.
#include "panel/alarm/AlarmListWindow.h"

#include <algorithm>

#include <QComboBox>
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

// Shows alarm lines in a table and turns the operator's actions into signals; it changes no alarm
// itself. setLines keeps the lines in m_lines and fills the table in the same order, and
// selectedLines relies on that match to turn selected table rows back into lines. The button
// states and the requests are derived from those lines. The row chooser follows the selection and
// names the row that the out-of-service buttons act on. A second tab holds the statistics,
// refreshed when it is opened.
QPushButton* button(QWidget* parent, const char* text) {
  auto* b = new QPushButton(utf8(text), parent);
  b->setAccessibleName(utf8(text));
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// The order must match the cells array in setLines, and the table takes its column count from this
// list.
const QStringList& AlarmListWindow::columnTitles() {
  static const QStringList titles{utf8("Строка"),  utf8("Адрес"),       utf8("Имя"),
                                  utf8("Авария"),  utf8("Приоритет"),   utf8("Состояние"),
                                  utf8("С"),       utf8("Квитирована"), utf8("Отложена до"),
                                  utf8("Причина"), utf8("Первая")};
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
  // selectedLines asks for fully selected rows, so a click has to select the whole row and not a
  // single cell.
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->horizontalHeader()->setStretchLastSection(true);

  m_acknowledge = button(this, "Квитировать");
  m_silence = button(this, "Тишина");
  m_shelve = button(this, "Отложить…");
  m_unshelve = button(this, "Вернуть");
  m_row = new QComboBox(this);
  m_row->setAccessibleName(utf8("Строка"));
  // Items are added in row order, so the item index is the row index; only the text counts from 1.
  for (int r = 0; r < RowCount; ++r)
    m_row->addItem(utf8("Строка %1").arg(r + 1));
  m_outOfService = button(this, "Вывести из работы…");
  m_backInService = button(this, "Вернуть в работу");

  auto* list = new QWidget(this);
  auto* listLayout = new QVBoxLayout(list);
  listLayout->addWidget(m_table);
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {m_acknowledge, m_silence, m_shelve, m_unshelve})
    buttons->addWidget(b);
  buttons->addStretch();
  listLayout->addLayout(buttons);
  auto* rowButtons = new QHBoxLayout;
  rowButtons->addWidget(m_row);
  rowButtons->addWidget(m_outOfService);
  rowButtons->addWidget(m_backInService);
  rowButtons->addStretch();
  listLayout->addLayout(rowButtons);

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
  connect(m_unshelve, &QPushButton::clicked, this,
          [this] { emit unshelveRequested(selectedKeys(true)); });
  connect(m_outOfService, &QPushButton::clicked, this, &AlarmListWindow::takeOutOfService);
  connect(m_backInService, &QPushButton::clicked, this,
          [this] { emit backInServiceRequested(chosenRow()); });
  // Connected after the chooser is filled: adding its first item changes the index, and
  // updateButtons needs all the buttons to exist. The direct call further down sets the initial
  // state.
  connect(m_row, &QComboBox::currentIndexChanged, this, &AlarmListWindow::updateButtons);
  // The chooser follows the selected line's row.
  connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // With several lines selected the first one returned decides; with none the chooser keeps its
    // row.
    const std::vector<AlarmListLine> selected = selectedLines();
    if (!selected.empty())
      m_row->setCurrentIndex(selected.front().row);
    // Needed even after setCurrentIndex, which signals nothing when the row stays the same, while
    // the shelve buttons depend on the selection itself.
    updateButtons();
  });
  updateButtons();
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
    if (m_tabs->widget(index) == m_statistics) {
      // The clock is handed over at each opening, so the refresh uses the current m_now.
      m_statistics->setClock(m_now);
      m_statistics->refresh();
    }
  });
  // The window's silence and acknowledgement, as in the main window.
  auto* silence = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T), this);
  connect(silence, &QShortcut::activated, this, &AlarmListWindow::silenceRequested);
  auto* acknowledgeAll = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A), this);
  // An empty key list stands for all alarms, so this shortcut ignores the selection.
  connect(acknowledgeAll, &QShortcut::activated, this, [this] { emit acknowledgeRequested({}); });
}

void AlarmListWindow::showAndRaise() {
  show();
  raise();
  activateWindow();
}

void AlarmListWindow::setLines(std::vector<AlarmListLine> lines) {
  // The selection is remembered by row and condition, not by table position: an alarm that moves
  // from table row 4 to 1 stays selected, and one that has gone drops out. This must run before
  // m_lines is replaced, since selectedLines looks up the old lines.
  std::vector<Key> selected;
  for (const AlarmListLine& line : selectedLines())
    selected.push_back({line.row, line.condition});
  // Equal lines leave the table untouched, with its selection as it is.
  if (lines == m_lines)
    return;
  m_lines = std::move(lines);
  const QSignalBlocker block(m_table);
  // Otherwise a selected position could stay selected while it now shows a different alarm.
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
                             l.until,
                             l.reason,
                             l.firstOut ? utf8("первая") : QString()};
    for (int c = 0; c < int(std::size(cells)); ++c) {
      QTableWidgetItem* item = m_table->item(r, c);
      // Cells that already exist are reused; only newly added table rows have no item yet.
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
  // New lines can change a button without a selection change, for example when the chosen row goes
  // out of service.
  updateButtons();
}

void AlarmListWindow::setRowTitles(const std::array<QString, RowCount>& titles) {
  if (titles == m_rowTitles)
    return;
  m_rowTitles = titles;
  // Changing the text in place keeps the chosen index.
  for (int r = 0; r < RowCount; ++r)
    m_row->setItemText(r, titles[size_t(r)]);
}

int AlarmListWindow::chosenRow() const { return m_row->currentIndex(); }

// Derived from the list: a row counts as out of service while a flagged line for it is present.
bool AlarmListWindow::rowOutOfService(int row) const {
  return std::any_of(m_lines.begin(), m_lines.end(),
                     [row](const AlarmListLine& l) { return l.outOfService && l.row == row; });
}

// Out-of-service lines belong to neither group. With one shelved, one unshelved and one
// out-of-service line selected, each value of the argument yields one key.
QList<AlarmListWindow::Key> AlarmListWindow::selectedKeys(bool shelved) const {
  QList<Key> keys;
  for (const AlarmListLine& line : selectedLines())
    if (!line.outOfService && line.shelved == shelved)
      keys << Key{line.row, line.condition};
  return keys;
}

void AlarmListWindow::updateButtons() {
  // A mixed selection enables both buttons, and each then acts on its own part.
  m_shelve->setEnabled(!selectedKeys(false).isEmpty());
  m_unshelve->setEnabled(!selectedKeys(true).isEmpty());
  const bool out = rowOutOfService(chosenRow());
  m_outOfService->setEnabled(!out);
  m_backInService->setEnabled(out);
}

void AlarmListWindow::shelve() {
  // Taken before the dialog opens, so the request names what was selected then, even if the list
  // changes meanwhile. No choice from the dialog means no request.
  const QList<Key> keys = selectedKeys(false);
  if (keys.isEmpty())
    return;
  if (const std::optional<ShelveChoice> choice = ShelveDialog::ask(this, m_maxShelveHours))
    emit shelveRequested(keys, *choice);
}

void AlarmListWindow::takeOutOfService() {
  const int row = chosenRow();
  if (rowOutOfService(row))
    return;
  if (const std::optional<OutOfServiceChoice> choice =
          OutOfServiceDialog::ask(this, m_row->itemText(row)))
    emit outOfServiceRequested(row, *choice);
}

std::vector<AlarmListLine> AlarmListWindow::selectedLines() const {
  std::vector<AlarmListLine> out;
  // The bound matters inside setLines, where m_lines is replaced before the table's row count
  // follows. The result has the selection model's order, which need not be the table's.
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
    if (index.row() < int(m_lines.size()))
      out.push_back(m_lines[size_t(index.row())]);
  return out;
}

// With nothing selected the empty list goes out and means all alarms; otherwise the keys cover the
// selected lines, shelved ones included, without those out of service.
void AlarmListWindow::acknowledge() {
  QList<Key> keys;
  for (const AlarmListLine& line : selectedLines())
    if (!line.outOfService)
      keys << Key{line.row, line.condition};
  // A selection of rows out of service only acknowledges nothing, not everything.
  if (keys.isEmpty() && !selectedLines().empty())
    return;
  emit acknowledgeRequested(keys);
}
