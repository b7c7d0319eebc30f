// The settings reader with arbitrary file contents: every key of the program reads
// without crashing or hanging, and a save of what was read loads again with the
// same values.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

#include "settings/SettingsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QTemporaryDir dir;
  const QString path = dir.filePath("QSW2x1.ini");
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
      return 0;
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  SettingsFile in(path);
  in.load();
  const int left = in.readInteger("WINDOW", "LEFT", 100);
  const bool sound = in.readBool("WINDOW", "SOUND", false);
  QString addresses[10];
  for (int r = 0; r < 10; ++r) {
    const QString section = QString("CONN%1").arg(r);
    in.readBool(section, "AUTO", false);
    addresses[r] = in.readString(section, "ADDR", QString());
    if (addresses[r].size() > 2047)
      std::abort();
  }
  // What the program writes back must read back unchanged (control characters
  // become blanks on the way, and blanks around a value are not kept).
  in.writeInteger("WINDOW", "LEFT", left);
  in.writeBool("WINDOW", "SOUND", sound);
  for (int r = 0; r < 10; ++r) {
    QString clean = addresses[r];
    for (auto& ch : clean)
      if (ch.unicode() < 32 || ch.unicode() == 127)
        ch = u' ';
    addresses[r] = clean.trimmed();
    in.writeString(QString("CONN%1").arg(r), "ADDR", addresses[r]);
  }
  if (!in.save())
    return 0;
  SettingsFile out(path);
  out.load();
  if (out.readInteger("WINDOW", "LEFT", 100) != left)
    std::abort();
  if (out.readBool("WINDOW", "SOUND", false) != sound)
    std::abort();
  for (int r = 0; r < 10; ++r)
    if (out.readString(QString("CONN%1").arg(r), "ADDR", QString()) != addresses[r])
      std::abort();
  return 0;
}
