// The journal of a window test read back through SQLite, as another program
// would read the file.
#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <gtest/gtest.h>

// "SELECT <columns> FROM journal WHERE <where> ORDER BY id": each entry as its
// columns' values joined by separator, in the order written.
inline QStringList JournalFileRows(const QString& path, const QString& columns,
                                   const QString& where,
                                   const QString& separator = QStringLiteral(" ")) {
  QStringList rows;
  const QString connection = QStringLiteral("journal-file-rows");
  {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
    db.setDatabaseName(path);
    EXPECT_TRUE(db.open()) << qPrintable(db.lastError().text());
    QSqlQuery q(db);
    EXPECT_TRUE(
        q.exec(QStringLiteral("SELECT %1 FROM journal WHERE %2 ORDER BY id").arg(columns, where)))
        << qPrintable(q.lastError().text());
    while (q.next()) {
      QStringList values;
      for (int c = 0; c < q.record().count(); ++c)
        values << q.value(c).toString();
      rows << values.join(separator);
    }
  }
  QSqlDatabase::removeDatabase(connection);
  return rows;
}
