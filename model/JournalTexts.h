// The Russian words of the journal's entries for what the panel itself sees:
// links, operator commands and options. The words are those of the rows' tool
// tips where a tool tip says the same thing.
#pragma once

#include <cstdint>
#include <vector>

#include <QString>

#include "device/LinkFailure.h"

// "4,2 с", "2 мин 05 с", "3 ч 02 мин 05 с".
QString journalDuration(int64_t ms);
// Why a link failed: "соединение отклонено", "устройство закрыло соединение", ...
QString journalFailureWords(const ExchangeFailure& failure);

QString journalConnectedText(const QString& typeLabel, const QString& name);
QString journalCannotConnectText(const ExchangeFailure& failure);
// connectedMs: how long the link had been up.
QString journalLostText(const ExchangeFailure& failure, int64_t connectedMs);
QString journalLinkBoxText(bool ticked);
QString journalSyncBoxText(bool ticked);
// An option of the window's menus ("Обратная связь") ticked or cleared.
QString journalOptionText(const QString& option, bool ticked);
// A channel or mode command and the rows it reached (0-based).
QString journalCommandText(uint8_t controlValue, const std::vector<int>& reachedRows);
// The device took the connection but gave no valid reply.
QString journalNoValidReplyText(const ExchangeFailure& failure);
// "Вентилятор: авария", "Температура: норма".
QString journalAlarmText(bool fan, bool on);
QString journalRenameText(const QString& from, const QString& to, bool sent);
