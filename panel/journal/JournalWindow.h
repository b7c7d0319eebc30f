// The journal window "Журнал событий": the journal's entries, newest first and
// live, with filters for a row, alarms only, unacknowledged only and a time range;
// "Квитировать" asks for the selected alarms (or all open ones) to be
// acknowledged, "Экспорт CSV…" writes what the filters show to a file.
#pragma once

#include <functional>

#include <QList>
#include <QWidget>

#include "journal/JournalDatabase.h"

class JournalModel;
class JournalStore;
class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableView;

class JournalWindow : public QWidget {
  Q_OBJECT
public:
  // Asks where to save the CSV; an empty answer cancels. Tests answer themselves.
  using FileChooser = std::function<QString()>;

  explicit JournalWindow(JournalStore& store, QWidget* parent = nullptr);

  JournalModel* model() const { return m_model; }
  QTableView* table() const { return m_table; }
  QPushButton* acknowledgeButton() const { return m_acknowledge; }
  QPushButton* exportButton() const { return m_export; }
  QLabel* statusLabel() const { return m_status; }
  QComboBox* rowFilter() const { return m_row; }
  QCheckBox* alarmsOnlyFilter() const { return m_alarmsOnly; }
  QCheckBox* unacknowledgedFilter() const { return m_unacknowledged; }
  QCheckBox* periodFilter() const { return m_period; }
  QDateTimeEdit* periodFrom() const { return m_from; }
  QDateTimeEdit* periodTo() const { return m_to; }
  void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

  // Shows the window, or brings it to the front when it is open.
  void showAndRaise();
  // What the filters keep now.
  JournalFilter currentFilter() const;
  // Writes the CSV of what the filters keep; an empty string or why it failed.
  QString exportTo(const QString& path);

signals:
  // The operator acknowledges these alarm entries; an empty list means every alarm
  // not yet acknowledged.
  void acknowledgeRequested(const QList<qint64>& alarmIds);

private:
  void applyFilter();
  void acknowledgeSelected();
  void exportCsv();
  void showStatus();

  JournalStore& m_store;
  JournalModel* m_model = nullptr;
  QTableView* m_table = nullptr;
  QComboBox* m_row = nullptr;
  QCheckBox* m_alarmsOnly = nullptr;
  QCheckBox* m_unacknowledged = nullptr;
  QCheckBox* m_period = nullptr;
  QDateTimeEdit* m_from = nullptr;
  QDateTimeEdit* m_to = nullptr;
  QPushButton* m_acknowledge = nullptr;
  QPushButton* m_export = nullptr;
  QLabel* m_status = nullptr;
  FileChooser m_chooseFile;
};
