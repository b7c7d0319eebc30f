// The journal window: filters above the table, the two buttons and a status line
// below it.
#include "panel/journal/JournalWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "journal/JournalCsv.h"
#include "panel/journal/JournalModel.h"
#include "journal/JournalStore.h"
#include "protocol/Utf8.h"

namespace {

// The combo box holds one item more than this, because "all rows" comes first.
constexpr int RowCountInFilter = 10;

}  // namespace

// Builds the controls, wires them and opens the model last. The store is kept by reference and
// used by later calls, so it must outlive the window's use.
JournalWindow::JournalWindow(JournalStore& store, QWidget* parent)
    : QWidget(parent, Qt::Window), m_store(store) {
  setObjectName(QStringLiteral("JournalWindow"));
  setWindowTitle(utf8("Журнал событий"));
  // The panel ends when its own window closes, whether or not this one is open.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(900, 520);

  m_row = new QComboBox(this);
  m_row->addItem(utf8("Все строки"));
  // An item's position is its filter value: "Строка 3" sits at index 3 and index 0 means all rows.
  // currentFilter() passes the index on as it is, so inserting or sorting items would select the
  // wrong row.
  for (int r = 1; r <= RowCountInFilter; ++r)
    m_row->addItem(utf8("Строка %1").arg(r));
  m_alarmsOnly = new QCheckBox(utf8("Только аварии"), this);
  m_unacknowledged = new QCheckBox(utf8("Только неквитированные"), this);
  m_period = new QCheckBox(utf8("Период с"), this);
  // The range starts a day back and ends a day ahead of the window's creation, and it does not
  // move on with the clock.
  m_from = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-1), this);
  m_to = new QDateTimeEdit(QDateTime::currentDateTime().addDays(1), this);
  for (QDateTimeEdit* edit : {m_from, m_to}) {
    edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm"));
    edit->setCalendarPopup(true);
    // Matches the period box, which starts unticked; its toggled handler enables both edits.
    edit->setEnabled(false);
  }
  auto* filters = new QHBoxLayout;
  filters->addWidget(m_row);
  filters->addWidget(m_alarmsOnly);
  filters->addWidget(m_unacknowledged);
  filters->addSpacing(12);
  filters->addWidget(m_period);
  filters->addWidget(m_from);
  filters->addWidget(new QLabel(utf8("по"), this));
  filters->addWidget(m_to);
  filters->addStretch();

  m_model = new JournalModel(this);
  m_table = new QTableView(this);
  m_table->setModel(m_model);
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->verticalHeader()->hide();
  // Fixed row heights and no content-sized columns: the view never measures the
  // rows it has not shown, however many were fetched.
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  m_table->horizontalHeader()->setStretchLastSection(false);
  m_table->horizontalHeader()->setSectionResizeMode(JournalModel::EventColumn,
                                                    QHeaderView::Stretch);
  // Widths are counted in digits so that they follow the font: with a digit 7 pixels wide, the
  // time column gets 26 * 7 = 182 pixels.
  const int digit = fontMetrics().horizontalAdvance(QLatin1Char('0'));
  m_table->setColumnWidth(JournalModel::TimeColumn, digit * 26);
  m_table->setColumnWidth(JournalModel::RowColumn, digit * 7);
  m_table->setColumnWidth(JournalModel::AddressColumn, digit * 15);
  m_table->setColumnWidth(JournalModel::NameColumn, digit * 16);
  m_table->setColumnWidth(JournalModel::AckColumn, digit * 30);

  m_acknowledge = new QPushButton(utf8("Квитировать"), this);
  m_acknowledge->setToolTip(
      utf8("Квитировать выбранные аварии, а если ни одна не выбрана, "
           "все неквитированные"));
  m_export = new QPushButton(utf8("Экспорт CSV…"), this);
  m_status = new QLabel(this);
  m_status->setTextFormat(Qt::PlainText);  // it shows file names and the system's words
  m_status->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_status, 1);
  buttons->addWidget(m_acknowledge);
  buttons->addWidget(m_export);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(filters);
  layout->addWidget(m_table, 1);
  layout->addLayout(buttons);

  m_chooseFile = [this] {
    return QFileDialog::getSaveFileName(this, utf8("Экспорт CSV"), QStringLiteral("journal.csv"),
                                        utf8("CSV (*.csv)"));
  };

  // The filters are connected only now because adding the first item already moves the combo box's
  // index from -1 to 0. Connected earlier, that would run applyFilter() while m_model is still
  // null.
  connect(m_row, &QComboBox::currentIndexChanged, this, [this] { applyFilter(); });
  for (QCheckBox* box : {m_alarmsOnly, m_unacknowledged})
    connect(box, &QCheckBox::toggled, this, [this] { applyFilter(); });
  connect(m_period, &QCheckBox::toggled, this, [this](bool on) {
    m_from->setEnabled(on);
    m_to->setEnabled(on);
    applyFilter();
  });
  for (QDateTimeEdit* edit : {m_from, m_to})
    connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] { applyFilter(); });
  connect(m_acknowledge, &QPushButton::clicked, this, [this] { acknowledgeSelected(); });
  connect(m_export, &QPushButton::clicked, this, [this] { exportCsv(); });
  // The store's signals go straight to the model; the window hears of the result through
  // modelReset and then rewrites the status line.
  connect(&m_store, &JournalStore::written, m_model, &JournalModel::refresh);
  connect(&m_store, &JournalStore::replaced, m_model, &JournalModel::reload);
  connect(&m_store, &JournalStore::failureChanged, this, [this] { showStatus(); });
  connect(m_model, &JournalModel::modelReset, this, [this] { showStatus(); });

  m_model->open(m_store.path());
  // Sets the line from the present state, whether or not opening the model gave a reset.
  showStatus();
}

void JournalWindow::showAndRaise() {
  // Only the minimized bit is cleared, so a maximized window comes back maximized.
  if (isMinimized())
    setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

JournalFilter JournalWindow::currentFilter() const {
  JournalFilter f;
  f.row = m_row->currentIndex();
  f.alarmsOnly = m_alarmsOnly->isChecked();
  f.unacknowledgedOnly = m_unacknowledged->isChecked();
  // With the box unticked the dates are ignored, and fromMs and toMs keep the defaults of
  // JournalFilter.
  if (m_period->isChecked()) {
    f.fromMs = m_from->dateTime().toMSecsSinceEpoch();
    f.toMs = m_to->dateTime().toMSecsSinceEpoch();
  }
  return f;
}

void JournalWindow::applyFilter() { m_model->setFilter(currentFilter()); }

// A failure to write the journal takes precedence over a failure to read it. With neither, the
// text is empty, which also clears an export result left by exportCsv().
void JournalWindow::showStatus() {
  QString text;
  if (!m_store.failureText().isEmpty())
    text = utf8("Журнал не ведётся: %1").arg(m_store.failureText());
  else if (!m_model->errorText().isEmpty())
    text = utf8("Журнал не прочитан: %1").arg(m_model->errorText());
  m_status->setText(text);
}

// Collects the ids of selected alarms still open. With one open alarm, id 7, and one acknowledged
// alarm selected, the signal carries only 7; with nothing selected it carries an empty list, which
// stands for all open alarms.
void JournalWindow::acknowledgeSelected() {
  QList<qint64> ids;
  for (const QModelIndex& index : m_table->selectionModel()->selectedRows()) {
    const JournalEntry& e = m_model->entryAt(index.row());
    // A zero acknowledgement time marks an alarm as not yet acknowledged.
    if (e.severity == JournalSeverity::Alarm && e.acknowledgedAtMs == 0)
      ids << e.id;
  }
  // A selection without an open alarm in it acknowledges nothing, rather than all.
  if (ids.isEmpty() && m_table->selectionModel()->hasSelection())
    return;
  emit acknowledgeRequested(ids);
}

QString JournalWindow::exportTo(const QString& path) {
  // Works from the journal's path and the filters rather than from the model, so the rows the
  // table has fetched so far do not limit the export.
  return exportJournalCsvTo(m_store.path(), currentFilter(), path);
}

void JournalWindow::exportCsv() {
  // Calling an empty std::function would throw, so a missing chooser counts as a cancelled dialog:
  // the path is empty and the status line stays as it was.
  const QString path = m_chooseFile ? m_chooseFile() : QString();
  if (path.isEmpty())
    return;
  const QString error = exportTo(path);
  if (error.isEmpty())
    m_status->setText(utf8("Экспортировано в %1").arg(path));
  else
    m_status->setText(utf8("Экспорт не выполнен: %1").arg(error));
}
