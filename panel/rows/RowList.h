// The window's rows as the objects that act on several of them see them.
#pragma once

#include <array>

#include "model/RowState.h"

class RowController;

using RowList = std::array<RowController*, RowCount>;
