// The panel's settings as one value: window position, the ten rows' boxes and
// addresses, and the two header options; read from and written to the settings
// file in one place, so every section and key name is spelled once here.
#pragma once

#include <array>

#include <QPoint>
#include <QString>

class SettingsFile;

// The window's device rows; the settings file has a section for each.
constexpr int RowCount = 10;

struct RowSettings {
  bool link = false;  // link box ticked
  bool sync = false;  // sync box ticked
  QString address;
  bool operator==(const RowSettings&) const = default;
};

struct PanelSettings {
  QPoint position{100, 100};
  std::array<RowSettings, RowCount> rows;
  bool sound = false;     // sound alarm option
  bool feedback = false;  // group following option
  bool operator==(const PanelSettings&) const = default;
};

// Keys that are missing or unreadable give the defaults above.
PanelSettings readPanelSettings(const SettingsFile& file);
// Every key, in the order the file has always had them.
void writePanelSettings(SettingsFile& file, const PanelSettings& settings);
