// Info lines are on by default; debug lines are off unless QT_LOGGING_RULES asks.
#include "model/LogCategories.h"

Q_LOGGING_CATEGORY(lcSettings, "qsw.settings", QtInfoMsg)
Q_LOGGING_CATEGORY(lcLink, "qsw.link", QtInfoMsg)
Q_LOGGING_CATEGORY(lcAlarm, "qsw.alarm", QtInfoMsg)
Q_LOGGING_CATEGORY(lcCommand, "qsw.command", QtInfoMsg)
