// Settings files written by the panel's own writer: see SettingsWriter.h.
#include "tests/support/SettingsWriter.h"

#include "settings/SettingsFile.h"

PanelSettings linkedRows(const std::vector<std::string>& addresses) {
  PanelSettings settings;
  // With two addresses, rows 0 and 1 are set and the others keep their defaults; addresses beyond
  // the last row are dropped without an error.
  for (size_t r = 0; r < addresses.size() && r < settings.rows.size(); ++r)
    settings.rows[r] = {true, false, QString::fromStdString(addresses[r])};
  return settings;
}

bool writeSettingsFile(const QString& path, const PanelSettings& settings) {
  SettingsFile file(path);
  writePanelSettings(file, settings);
  return file.save();
}
