// Settings files for the tests and the benchmarks, written by the panel's own
// writer, so that no test spells a section or key by hand unless the file's raw
// text is what it tests.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "settings/PanelSettings.h"

// The default settings with the link box ticked on the first rows, one per address.
PanelSettings linkedRows(const std::vector<std::string>& addresses);

// Writes the settings the way the panel saves them; false when the file cannot be
// written.
bool writeSettingsFile(const QString& path, const PanelSettings& settings);
