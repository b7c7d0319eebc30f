// Logging categories of the panel, for the event log (QT_LOGGING_RULES filters
// them as usual, e.g. "qsw.settings.info=false").
#pragma once

#include <QLoggingCategory>

// The settings file: loaded, saved, save failed.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
