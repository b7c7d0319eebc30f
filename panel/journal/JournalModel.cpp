// The journal window's table model.
#include "panel/journal/JournalModel.h"

#include <algorithm>

#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QSqlQuery>

#include "panel/window/PlainText.h"
#include "protocol/Utf8.h"

namespace {

// Serves journal entries to a view from a cached list that mirrors part of a database table,
// ordered by falling id. reload() opens a connection and reads the first page, fetchMore() appends
// older pages, and refresh() puts new entries on top and rereads changed ones. All of these go
// through select(), which applies the current filter. The order by id is what paging and the
// search in refresh() rely on.
QString localTime(int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz"));
}

}  // namespace

JournalModel::JournalModel(QObject* parent) : QAbstractTableModel(parent) {}

JournalModel::~JournalModel() = default;

void JournalModel::open(const QString& path) {
  m_path = path;
  reload();
}

void JournalModel::setFilter(const JournalFilter& filter) {
  // An equal filter must not reset the model, since a reset drops the view's selection and the
  // pages read so far.
  if (filter == m_filter)
    return;
  m_filter = filter;
  reload();
}

void JournalModel::reload() {
  beginResetModel();
  m_entries.clear();
  // Holds if opening fails, so that canFetchMore() does not ask for pages without a connection.
  m_atEnd = true;
  m_connection = std::make_unique<JournalConnection>();
  if (m_connection->open(m_path, JournalConnection::Mode::Read)) {
    // Cleared before select(), which may set an error of its own.
    m_error.clear();
    m_entries = select(QString(), {}, PageSize);
    // A short page is the last one. With exactly 200 matches this stays false, and the next
    // fetchMore() finds an empty page and sets it.
    m_atEnd = m_entries.size() < size_t(PageSize);
  } else {
    m_error = m_connection->errorText();
    // Without a connection, the next refresh() tries a full reload.
    m_connection.reset();
  }
  endResetModel();
}

// Joins the filter's condition with an optional one on the id and returns the matches newest
// first. A limit of 0 reads all of them. A failed query leaves its text in m_error and returns an
// empty list.
std::vector<JournalEntry> JournalModel::select(const QString& idCondition,
                                               const QVariantList& idValues, int limit) {
  std::vector<JournalEntry> entries;
  if (!m_connection)
    return entries;
  QVariantList values;
  QString where = journalWhere(m_filter, values);
  if (!idCondition.isEmpty())
    where += QStringLiteral(" AND ") + idCondition;
  QSqlQuery q(m_connection->database());
  q.setForwardOnly(true);
  QString sql =
      QStringLiteral("SELECT %1 FROM journal WHERE %2 ORDER BY id DESC").arg(JournalColumns, where);
  if (limit > 0)
    sql += QStringLiteral(" LIMIT %1").arg(limit);
  q.prepare(sql);
  // The placeholders are positional: the filter's values come first because its condition stands
  // first in the WHERE clause.
  for (const QVariant& v : values + idValues)
    q.addBindValue(v);
  if (!q.exec()) {
    m_error = q.lastError().databaseText();
    return entries;
  }
  while (q.next())
    entries.push_back(journalEntryAt(q));
  return entries;
}

bool JournalModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && !m_atEnd;
}

void JournalModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid() || m_atEnd || m_entries.empty())
    return;
  // Continues from the last id rather than from a row offset, so entries added on top do not shift
  // the page: after id 801 it reads from 800 down.
  std::vector<JournalEntry> page =
      select(QStringLiteral("id < ?"), {qint64(m_entries.back().id)}, PageSize);
  m_atEnd = page.size() < size_t(PageSize);
  if (page.empty())
    return;
  const int first = int(m_entries.size());
  // The last row is inclusive: 200 rows and a page of 200 give 200 to 399.
  beginInsertRows({}, first, first + int(page.size()) - 1);
  std::move(page.begin(), page.end(), std::back_inserter(m_entries));
  endInsertRows();
}

void JournalModel::refresh(qint64 lastId, const QList<qint64>& changedIds) {
  if (!m_connection) {
    reload();  // the file may exist now
    return;
  }
  // An acknowledged alarm leaves a list of unacknowledged ones.
  if (m_filter.unacknowledgedOnly && !changedIds.isEmpty()) {
    reload();
    return;
  }
  // Everything above the newest cached id is new; an empty list starts from 0.
  const int64_t top = m_entries.empty() ? 0 : m_entries.front().id;
  if (lastId > top) {
    std::vector<JournalEntry> fresh = select(QStringLiteral("id > ?"), {qint64(top)}, 0);
    // Can be empty although lastId is higher, when the filter leaves the new entries out.
    if (!fresh.empty()) {
      beginInsertRows({}, 0, int(fresh.size()) - 1);
      m_entries.insert(m_entries.begin(), std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
      endInsertRows();
    }
  }
  // Runs after the insertion above, which would invalidate iterators into m_entries. With ids 9,
  // 7, 4 the search for 7 finds its row, while 6 stops at 4 and counts as not listed.
  for (qint64 id : changedIds) {
    // Newest first: the ids fall along the list.
    const auto it = std::lower_bound(m_entries.begin(), m_entries.end(), id,
                                     [](const JournalEntry& e, qint64 v) { return e.id > v; });
    if (it == m_entries.end() || it->id != id) {
      // A warning raised to an alarm (one the chatter filter let through) joins a
      // list of alarms only, among the entries read so far.
      if (m_filter.alarmsOnly && !m_entries.empty() && id > m_entries.back().id) {
        // The reload rereads the first page from the database, so the remaining ids need no work
        // of their own.
        reload();
        return;
      }
      // An entry older than those read so far is picked up in its current state when its page is
      // fetched.
      continue;
    }
    std::vector<JournalEntry> now = select(QStringLiteral("id = ?"), {id}, 1);
    if (now.empty())
      continue;
    *it = std::move(now.front());
    const int row = int(it - m_entries.begin());
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
  }
}

int JournalModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(m_entries.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant JournalModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(m_entries.size()))
    return {};
  const JournalEntry& e = m_entries[size_t(index.row())];
  const bool alarm = e.severity == JournalSeverity::Alarm;
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case TimeColumn:
          return localTime(e.timeMs);
        case RowColumn:
          // Without a positive row number the cell stays blank.
          return e.row > 0 ? QVariant(e.row) : QVariant();
        case AddressColumn:
          return e.address;
        case NameColumn:
          return e.name;
        case EventColumn:
          return e.text;
        case AckColumn:
          if (!alarm)
            return {};
          if (e.acknowledgedAtMs == 0)
            return utf8("нет");
          // Both values go into one arg() call, so a percent sign followed by a digit in the name
          // is not taken for a placeholder.
          return utf8("%1, %2").arg(localTime(e.acknowledgedAtMs), e.acknowledgedBy);
      }
      return {};
    case Qt::ToolTipRole:
      if (index.column() == EventColumn && alarm)
        return plainToolTip(e.clearedAtMs
                                ? utf8("%1\nСнята %2").arg(e.text, localTime(e.clearedAtMs))
                                : utf8("%1\nАвария продолжается").arg(e.text));
      return {};
    case Qt::ForegroundRole:
      // Red marks only unacknowledged alarms; an acknowledged one falls through to the default
      // colour.
      if (alarm && e.acknowledgedAtMs == 0)
        return QBrush(QColor(0xc0, 0, 0));
      if (e.severity == JournalSeverity::Warning)
        return QBrush(QColor(0x99, 0x55, 0));
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == RowColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
      return {};
  }
  return {};
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
    return QAbstractTableModel::headerData(section, orientation, role);
  // The captions follow the order of the Column enum, which indexes them.
  static const char* const Captions[ColumnCount] = {"Время", "Строка",  "IP адрес",
                                                    "Имя",   "Событие", "Квитировано"};
  return section >= 0 && section < ColumnCount ? utf8(Captions[section]) : QVariant();
}
