// One panel per settings file. The first start with a file takes a lock named
// after the file's canonical path and listens on a local socket of the same name;
// a later start with the same file finds the lock taken, asks the running panel
// to bring its window to the front and ends. The lock is a QLockFile, which takes
// over a lock whose process is gone, so a panel killed outright keeps nobody out.
// Both live in the user's runtime folder ($XDG_RUNTIME_DIR), never beside the
// settings file, which may be read-only.
#pragma once

#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

class PanelInstance : public QObject {
  Q_OBJECT
public:
  enum class Claim {
    Taken,          // this is the file's panel; later starts reach it
    HeldElsewhere,  // another process holds the file: see askHolder
    Unguarded,      // no lock could be made (errorText says why): run without one
  };

  // Needs the application object, whose name the lock records: that must be the
  // executable's file name, as the lock is taken over when the process that holds
  // it runs another program.
  explicit PanelInstance(const QString& settingsPath, QObject* parent = nullptr);
  ~PanelInstance() override;

  Claim claim();
  const QString& errorText() const { return m_errorText; }

  // A later start: asks the holder to show its window, waiting at most a second.
  // Returns the one line to print; ok is false when the holder did not answer.
  QString askHolder(bool& ok);

signals:
  // A later start asked for the window.
  void showRequested();

private:
  void serve();

  const QString m_settingsPath;
  const QString m_basePath;  // runtime folder + name, without the suffix
  QLockFile m_lock;
  QLocalServer* m_server = nullptr;
  QString m_errorText;
};
