// Why a device link could not be opened or why its run ended: the reason sorted
// once, then put into the words of the panel's event log. The journal words the
// same reasons in its own language.
#pragma once

#include <QString>

#include "protocol/ExchangeError.h"

enum class FailureReason {
  Unknown,
  Refused,
  ConnectTimeout,
  NoRoute,
  InvalidAddress,
  ConnectError,  // any other: said in the system's words
  SendError,     // with the system's words
  NoReply,
  Closed,
  BadReply,      // wrong length or bad checksum
  ReceiveError,  // with the system's words
  Stopped,
};

FailureReason failureReason(const ExchangeFailure& failure);
// The system's own text of the failure's cause, for the reasons that carry it.
QString systemText(const ExchangeFailure& failure);

// "refused", "timed out", "no route", "closed by the device", ...
QString describeFailure(const ExchangeFailure& failure);
