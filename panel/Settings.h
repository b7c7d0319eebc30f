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
QString SettingsPathFor(const QString& executablePath);

class TSettingsFile {
public:
  explicit TSettingsFile(QString path);
  ~TSettingsFile();
  TSettingsFile(const TSettingsFile&) = delete;
  TSettingsFile& operator=(const TSettingsFile&) = delete;

  const QString& Path() const { return FPath; }

  // Reads the file, replacing whatever was read or written before; a missing or
  // unreadable file reads as empty (every key then gives its default).
  void Load();

  // Integer: decimal or "$"/"x"/"0x" hex; anything else, or out of the signed
  // 32-bit range, gives the default.
  int ReadInteger(const QString& section, const QString& key, int def) const;
  // Read as an integer: nonzero is true; a value that is no integer gives def.
  bool ReadBool(const QString& section, const QString& key, bool def) const;
  // At most 2047 characters of the value.
  QString ReadString(const QString& section, const QString& key, const QString& def) const;

  // Writes go to memory; Save puts them on disk.
  void WriteInteger(const QString& section, const QString& key, int value);  // decimal
  void WriteBool(const QString& section, const QString& key, bool value);    // "1"/"0"
  // Control characters inside the value become blanks, so no value can start a
  // new line, key or section.
  void WriteString(const QString& section, const QString& key, const QString& value);

  // Replaces the file atomically. On failure returns false, leaves the old file
  // as it was and sets ErrorText to a message that names the file and the reason.
  // A read-only file counts as a failure even where the user could replace it.
  bool Save();
  const QString& ErrorText() const { return FError; }

private:
  struct TImpl;
  QString FPath;
  QString FError;
  std::unique_ptr<TImpl> FImpl;
};
