// Section and key names of the settings file and the order they are written in.
#include "settings/PanelSettings.h"

#include "settings/SettingsFile.h"

namespace {

// Carries PanelSettings to and from the entries of a SettingsFile. Reading starts from a
// default-built value and offers each field as its own fallback; writing sets 34 keys, four in
// WINDOW and three for each row, in memory until SettingsFile::save(). Both directions share these
// names, so changing one cuts off the values in existing files.
const QString WindowSection = QStringLiteral("WINDOW");
const QString LeftKey = QStringLiteral("LEFT");
const QString TopKey = QStringLiteral("TOP");
const QString SoundKey = QStringLiteral("SOUND");
// The feedback option ("Обратная связь"), under the key the file has always had.
const QString FeedbackKey = QStringLiteral("SYNC");
const QString LinkKey = QStringLiteral("AUTO");
// Holds RowSettings::sync; the SYNC key is the feedback option instead.
const QString GroupKey = QStringLiteral("EMER");
const QString AddressKey = QStringLiteral("ADDR");

// Counts from 0, so the last row is "CONN9".
QString rowSection(int r) { return QStringLiteral("CONN") + QString::number(r); }

}  // namespace

PanelSettings readPanelSettings(const SettingsFile& file) {
  PanelSettings s;
  // With LEFT=10 and no TOP the position becomes 10, 100.
  s.position = {file.readInteger(WindowSection, LeftKey, s.position.x()),
                file.readInteger(WindowSection, TopKey, s.position.y())};
  for (int r = 0; r < RowCount; ++r) {
    const QString section = rowSection(r);
    RowSettings& row = s.rows[r];
    row.link = file.readBool(section, LinkKey, row.link);
    row.sync = file.readBool(section, GroupKey, row.sync);
    row.address = file.readString(section, AddressKey, row.address);
  }
  s.sound = file.readBool(WindowSection, SoundKey, s.sound);
  s.feedback = file.readBool(WindowSection, FeedbackKey, s.feedback);
  return s;
}

void writePanelSettings(SettingsFile& file, const PanelSettings& s) {
  file.writeInteger(WindowSection, LeftKey, s.position.x());
  file.writeInteger(WindowSection, TopKey, s.position.y());
  for (int r = 0; r < RowCount; ++r) {
    const QString section = rowSection(r);
    file.writeBool(section, LinkKey, s.rows[r].link);
    file.writeBool(section, GroupKey, s.rows[r].sync);
    file.writeString(section, AddressKey, s.rows[r].address);
  }
  // Still lands under WINDOW, after TOP in a new file, because the text is put out section by
  // section.
  file.writeBool(WindowSection, SoundKey, s.sound);
  file.writeBool(WindowSection, FeedbackKey, s.feedback);
}
