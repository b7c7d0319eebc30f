// The program's icon: the SVG the desktop's icon theme gets, drawn at the sizes
// title bars, task bars and switchers ask for.
#pragma once

#include <QIcon>

QIcon programIcon();
