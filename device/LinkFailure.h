// Why a device link could not be opened or why its run ended, in the words of the
// panel's event log.
#pragma once

#include <QString>

#include "protocol/ExchangeError.h"

// "refused", "timed out", "no route", "closed by the device", ...
QString describeFailure(const ExchangeFailure& failure);
