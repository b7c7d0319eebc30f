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

  // Reads the file, replacing whatever was read or written before; a missing or
  // unreadable file reads as empty (every key then gives its default).
  void load();

  // Integer: decimal or "$"/"x"/"0x" hex; anything else, or out of the signed
  // 32-bit range, gives the default.
  int readInteger(const QString& section, const QString& key, int def) const;
  // Read as an integer: nonzero is true; a value that is no integer gives def.
  bool readBool(const QString& section, const QString& key, bool def) const;
  // At most 2047 characters of the value.
  QString readString(const QString& section, const QString& key, const QString& def) const;

  // Writes go to memory; Save puts them on disk.
  void writeInteger(const QString& section, const QString& key, int value);  // decimal
  void writeBool(const QString& section, const QString& key, bool value);    // "1"/"0"
  // Control characters inside the value become blanks, so no value can start a
  // new line, key or section.
  void writeString(const QString& section, const QString& key, const QString& value);

  // Replaces the file atomically. On failure returns false, leaves the old file
  // as it was and sets ErrorText to a message that names the file and the reason.
  // A read-only file counts as a failure even where the user could replace it.
  bool save();
  const QString& errorText() const { return m_error; }

private:
  struct Impl;
  QString m_path;
  QString m_error;
  std::unique_ptr<Impl> m_impl;
};
