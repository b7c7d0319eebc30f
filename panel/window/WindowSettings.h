// The window's setup in the settings file: at start it is read and applied to
// the window's position, the rows and the two header options, and the "loaded"
// line is logged; at the end the same things are collected and saved. A file
// that could not be read at start is never saved over, since the window then
// shows the defaults and not the operator's settings.
#pragma once

#include <functional>

#include <QObject>
#include <QPoint>
#include <QString>

#include "settings/PanelSettings.h"
#include "panel/rows/RowList.h"
#include "settings/SettingsFile.h"

class QAction;
class QWidget;

// Whether this platform can tell a window where it is. Qt's Wayland platforms
// cannot: the compositor places the window and keeps its place to itself, so the
// window reads a made-up position (its frame's offset) instead.
bool platformKnowsWindowPosition();

class WindowSettings : public QObject {
  Q_OBJECT
public:
  using ErrorBox = std::function<void(const QString& text)>;

  // The window, the rows and the options must outlive this object. Failures go
  // to a message box until setErrorBox says otherwise.
  WindowSettings(QString path, QWidget& window, const RowList& rows, QAction& soundOption,
                 QAction& feedbackOption, QObject* parent = nullptr);

  const QString& path() const { return m_path; }

  // Reads the file and applies it. A missing or unreadable file reads as empty:
  // every key gives its default.
  void load();
  // Why the file could not be read at start; empty when it could, or when there
  // was none.
  const QString& loadError() const { return m_loadError; }

  // Writes the file from the window's position (or, where the platform does not
  // know it, the position read at start), the rows' states and the two
  // options; a failure goes to the error box. A file that could not be read at
  // start is not saved over: that is a failure too, naming the reason.
  void save();
  // Nothing is saved from here on: for a run that ends before it has begun (a
  // termination signal during start-up), which has nothing to keep.
  void leaveFileAlone() { m_leftAlone = true; }

  // The box that shows a failed save; tests record it instead.
  void setErrorBox(ErrorBox box) { m_errorBox = std::move(box); }
  const ErrorBox& errorBox() const { return m_errorBox; }

private:
  PanelSettings current() const;
  void apply(const PanelSettings& settings);
  void logLoaded(SettingsFile::LoadResult result, const QString& error);

  const QString m_path;
  QWidget& m_window;
  RowList m_rows;
  QAction& m_soundOption;
  QAction& m_feedbackOption;
  QString m_loadError;
  QPoint m_loadedPosition;
  bool m_leftAlone = false;
  ErrorBox m_errorBox;
};
