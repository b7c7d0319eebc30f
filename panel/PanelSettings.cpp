// The window's settings: position, each row's boxes and address, and the two
// header options, read once at creation and written once at shutdown.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

#include "Settings.h"
#include "UnitMain.h"

namespace {
const QString SectionWindow = QStringLiteral("WINDOW");
QString RowSection(int r) { return QStringLiteral("CONN") + QString::number(r); }
}  // namespace

void TFormMain::LoadSettings() {
  TSettingsFile ini(FSettingsPath);
  ini.Load();  // a missing file reads as empty: every key gives its default
  // Used as read, without any check against the screen.
  move(ini.ReadInteger(SectionWindow, QStringLiteral("LEFT"), 100),
       ini.ReadInteger(SectionWindow, QStringLiteral("TOP"), 100));
  for (int r = 0; r < RowCount; ++r) {
    const QString section = RowSection(r);
    ConBoxes[r]->setChecked(ini.ReadBool(section, QStringLiteral("AUTO"), false));
    SyncBoxes[r]->setChecked(ini.ReadBool(section, QStringLiteral("EMER"), false));
    AddrEdits[r]->setText(ini.ReadString(section, QStringLiteral("ADDR"), QString()));
  }
  AlarmOn->setChecked(ini.ReadBool(SectionWindow, QStringLiteral("SOUND"), false));
  FeedBack->setChecked(ini.ReadBool(SectionWindow, QStringLiteral("SYNC"), false));
}

// Every key on every save; keys the program does not know stay in the file.
void TFormMain::SaveSettings() {
  TSettingsFile ini(FSettingsPath);
  ini.Load();
  ini.WriteInteger(SectionWindow, QStringLiteral("LEFT"), pos().x());
  ini.WriteInteger(SectionWindow, QStringLiteral("TOP"), pos().y());
  for (int r = 0; r < RowCount; ++r) {
    const QString section = RowSection(r);
    ini.WriteBool(section, QStringLiteral("AUTO"), ConBoxes[r]->isChecked());
    ini.WriteBool(section, QStringLiteral("EMER"), SyncBoxes[r]->isChecked());
    ini.WriteString(section, QStringLiteral("ADDR"), TrimLow(AddrEdits[r]->text()));
  }
  ini.WriteBool(SectionWindow, QStringLiteral("SOUND"), AlarmOn->isChecked());
  ini.WriteBool(SectionWindow, QStringLiteral("SYNC"), FeedBack->isChecked());
  if (!ini.Save() && ErrorBox)
    ErrorBox(ini.ErrorText());
}
