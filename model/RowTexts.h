// A row's state in words, for tool tips and screen readers: each control gets an
// accessible name (row and column), a description (its state) and a tool tip
// with both. Made from the same state as the colours, so words and colours agree.
#pragma once

#include <optional>

#include <QString>

#include "model/RowState.h"

struct ControlText {
  QString name;   // "Строка 3, Канал 1"
  QString state;  // "включён"
  QString toolTip() const { return name + QStringLiteral(": ") + state; }
};

// The texts of every control of a row, left to right.
struct RowTexts {
  ControlText linkBox, syncBox, address, type, name;
  ControlText channel1, channel2, mode;
  ControlText signal1, signal2, gpi, power1, power2, fan, temperature;
};

// Row r counts from 0; the texts count from 1. An alarm shown is unacknowledged
// unless acks says when it was acknowledged. outOfService: the reason while the
// row is out of service, which the link box and the type cell then say too.
RowTexts rowTexts(const RowState& state, int r, const AlarmAcks& acks = {},
                  const std::optional<QString>& outOfService = std::nullopt);

// The type cell's tool tip: its texts plus the reply rate and since when the row
// has been in its current link state.
QString typeCellToolTip(const RowState& state, int r,
                        const std::optional<QString>& outOfService = std::nullopt);
