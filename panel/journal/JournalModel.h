// The journal as a table for the journal window: newest entry first, read in pages
// through a read-only connection of its own as the view scrolls (a journal of a
// million entries opens with its first page), with the entries the store writes
// added at the top as they come.
#pragma once

#include <vector>

#include <QAbstractTableModel>
#include <QList>

#include "journal/JournalDatabase.h"
#include "journal/JournalEntry.h"

class JournalModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { TimeColumn, RowColumn, AddressColumn, NameColumn, EventColumn, AckColumn };
  static constexpr int ColumnCount = 6;
  static constexpr int PageSize = 200;

  explicit JournalModel(QObject* parent = nullptr);
  ~JournalModel() override;

  // Reads the journal in this file; on failure the table is empty and
  // errorText() says why.
  void open(const QString& path);
  const QString& errorText() const { return m_error; }
  void setFilter(const JournalFilter& filter);
  const JournalFilter& filter() const { return m_filter; }
  const JournalEntry& entryAt(int row) const { return m_entries[size_t(row)]; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

public slots:
  // The store wrote entries up to lastId and changed these older ones.
  void refresh(qint64 lastId, const QList<qint64>& changedIds);
  // Reads everything again (a new file, a new filter).
  void reload();

private:
  std::vector<JournalEntry> select(const QString& idCondition, const QVariantList& idValues,
                                   int limit);

  std::unique_ptr<JournalConnection> m_connection;
  QString m_path;
  QString m_error;
  JournalFilter m_filter;
  std::vector<JournalEntry> m_entries;  // newest first
  bool m_atEnd = true;
};
