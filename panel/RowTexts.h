// A row's state in words, for tool tips and screen readers: each control gets an
// accessible name (row and column), a description (its state) and a tool tip
// with both, read off what the row shows, so words and colours always agree.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QString>

#include "WindowLayout.h"

// Sets the texts of every control of row r (0-based; the texts count from 1),
// writing only the ones that changed.
void updateRowTexts(const RowWidgets& row, int r, const QColor& face);

// The type cell's tool tip: its texts plus the reply rate and since when the row
// has been in its current link state.
QString typeCellToolTip(const RowWidgets& row, int rate, const QDateTime& since);
