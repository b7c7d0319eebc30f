// Reading, applying, collecting and saving the window's settings.
#include "panel/window/WindowSettings.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

#include "model/LogCategories.h"
#include "panel/rows/RowController.h"

// Carries the window's setup between the settings file and the live widgets. load() reads the
// file, applies the values and only then logs, because the log line reports the applied position
// and row states. save() goes the other way, collecting the values from the widgets. Two things
// remembered from loading steer it: the load error, which blocks writing, and the loaded position,
// which stands in where the platform cannot tell the real one.
bool platformKnowsWindowPosition() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

WindowSettings::WindowSettings(QString path, QWidget& window, const RowList& rows,
                               QAction& soundOption, QAction& feedbackOption, QObject* parent)
    : QObject(parent),
      m_path(std::move(path)),
      m_window(window),
      m_rows(rows),
      m_soundOption(soundOption),
      m_feedbackOption(feedbackOption) {
  // exec() blocks, so with this default box a failed save() returns once the operator has closed
  // it.
  m_errorBox = [](const QString& text) {
    // The text holds a file's name and the system's words: never read as HTML.
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), text);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };
}

void WindowSettings::load() {
  SettingsFile file(m_path);
  const SettingsFile::LoadResult loaded = file.load();
  // Runs whatever the load result was, so the widgets get defaults after a missing or refused
  // file.
  apply(readPanelSettings(file));
  logLoaded(loaded, file.loadError());
}

PanelSettings WindowSettings::current() const {
  PanelSettings s;
  // On Wayland the position read at start is written back unchanged, rather than replaced by a
  // made-up one.
  s.position = platformKnowsWindowPosition() ? m_window.pos() : m_loadedPosition;
  for (int r = 0; r < RowCount; ++r)
    s.rows[size_t(r)] = m_rows[size_t(r)]->settings();
  s.sound = m_soundOption.isChecked();
  s.feedback = m_feedbackOption.isChecked();
  return s;
}

void WindowSettings::apply(const PanelSettings& s) {
  // Used as read, without any check against the screen.
  m_loadedPosition = s.position;
  // move() and pos() both count the window frame, so saving and loading do not shift the window by
  // the frame's size.
  m_window.move(s.position);
  for (int r = 0; r < RowCount; ++r)
    m_rows[size_t(r)]->applySettings(s.rows[size_t(r)]);
  m_soundOption.setChecked(s.sound);
  m_feedbackOption.setChecked(s.feedback);
}

// Every key on every save; keys the program does not know stay in the file.
void WindowSettings::save() {
  // Ends silently, without the error box, as nothing was meant to be written.
  if (m_leftAlone)
    return;
  QString error;
  if (m_loadError.isEmpty()) {
    SettingsFile file(m_path);
    // Read afresh so that the file's other keys are present when the known ones are overwritten,
    // including changes made to it during the run.
    file.load();  // a file it refuses now, save() refuses too
    writePanelSettings(file, current());
    if (file.save()) {
      qCInfo(lcSettings).noquote() << "saved to" << m_path;
      return;
    }
    error = file.errorText();
  } else {
    error = SettingsFile::unreadFileText(m_path, m_loadError);
  }
  if (m_errorBox)
    m_errorBox(error);  // the box's owner logs the failure
}

void WindowSettings::logLoaded(SettingsFile::LoadResult result, const QString& error) {
  if (!platformKnowsWindowPosition())
    qCInfo(lcSettings).noquote()
        << QStringLiteral(
               "platform %1 does not tell the window's position: LEFT=%2 and TOP=%3 "
               "are kept as read")
               .arg(QGuiApplication::platformName())
               .arg(m_loadedPosition.x())
               .arg(m_loadedPosition.y());
  if (result == SettingsFile::LoadResult::Refused) {
    // The text doubles as the flag save() tests; a missing file leaves it empty, so the first save
    // can create the file.
    m_loadError = error;
    qCWarning(lcSettings).noquote()
        << QStringLiteral("cannot read %1: %2; defaults used, the file will not be saved over")
               .arg(m_path, error);
    return;
  }
  if (result == SettingsFile::LoadResult::Missing) {
    qCInfo(lcSettings).noquote() << "no file" << m_path << "yet, defaults used";
    return;
  }
  int linked = 0;
  // polled counts as 0 or 1, so three polled rows log as "3 of 10".
  for (const RowController* row : m_rows)
    linked += row->state().polled;
  qCInfo(lcSettings).noquote() << QStringLiteral("loaded from %1 (%2 of %3 rows linked)")
                                      .arg(m_path)
                                      .arg(linked)
                                      .arg(RowCount);
}
