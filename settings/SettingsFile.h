// The settings file: INI text in code page 1251 beside the executable.
// Sections and keys are matched without regard to case; sections and keys the
// program does not know are kept. Values are read in the forms the operator may
// have written by hand and written in one plain form. A save replaces the file
// atomically (temporary file beside it, flushed, then renamed), so a crash leaves
// either the old or the new file.
#pragma once

#include <QString>

#include <memory>

// <executable path with its extension replaced by ".ini"> ("QSW2x1" -> "QSW2x1.ini").
// Only a dot in the file name starts an extension, not one in a folder name.
QString settingsPathFor(const QString& executablePath);

class SettingsFile {
public:
  explicit SettingsFile(QString path);
  ~SettingsFile();
  SettingsFile(const SettingsFile&) = delete;
  SettingsFile& operator=(const SettingsFile&) = delete;

  const QString& path() const { return m_path; }

  // Files larger than this are refused unread: settings take a few kilobytes, and
  // a file of hundreds of megabytes would hold the start for seconds and take
  // gigabytes to parse.
  static constexpr qint64 MaxFileSize = 16 << 20;

  enum class LoadResult {
    Read,
    // No file (or no folder) at the path: every key gives its default, and a save
    // creates the file (through a dangling symbolic link: at the link's target).
    Missing,
    // A file is there but cannot be read: no permission, an I/O error, a loop of
    // symbolic links, not a regular file, or larger than MaxFileSize. Every key
    // gives its default, loadError() says why, and save() refuses to replace it,
    // so that the operator's settings are never overwritten with defaults.
    Refused,
  };
  // Reads the file, replacing whatever was read or written before.
  LoadResult load();
  // The reason of the last Refused load, in the operator's language.
  const QString& loadError() const { return m_loadError; }

  // Integer: decimal or "$"/"x"/"0x" hex; anything else, or out of the signed
  // 32-bit range, gives the default.
  int readInteger(const QString& section, const QString& key, int def) const;
  // Read as an integer: nonzero is true; a value that is no integer gives def.
  bool readBool(const QString& section, const QString& key, bool def) const;
  // At most 2047 characters of the value.
  QString readString(const QString& section, const QString& key, const QString& def) const;

  // Writes go to memory; save() puts them on disk.
  void writeInteger(const QString& section, const QString& key, int value);  // decimal
  void writeBool(const QString& section, const QString& key, bool value);    // "1"/"0"
  // Control characters inside the value become blanks, so no value can start a
  // new line, key or section.
  void writeString(const QString& section, const QString& key, const QString& value);

  // Replaces the file atomically. On failure returns false, leaves the old file
  // as it was, and errorText() names the file and the reason.
  // A read-only file counts as a failure even where the user could replace it,
  // and so does a file that the last load() refused.
  bool save();
  const QString& errorText() const { return m_error; }

  // The error text of a save refused because the file could not be read.
  static QString unreadFileText(const QString& path, const QString& loadError);

private:
  struct Impl;
  QString m_path;
  QString m_error;
  QString m_loadError;
  std::unique_ptr<Impl> m_impl;
};
