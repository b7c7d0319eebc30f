// Logging categories of the panel, for the event log (QT_LOGGING_RULES filters
// them as usual, e.g. "qsw.settings.info=false").
#pragma once

#include <QLoggingCategory>

// The settings file: loaded, saved, save failed.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)
// Device links: connected, cannot connect, lost, back.
Q_DECLARE_LOGGING_CATEGORY(lcLink)
// Fan and temperature alarms of each device, on and off.
Q_DECLARE_LOGGING_CATEGORY(lcAlarm)
// Operator commands and the group following they set off.
Q_DECLARE_LOGGING_CATEGORY(lcCommand)
