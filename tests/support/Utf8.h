// The tests write the program's own texts (Russian UI texts among them) the way
// the program does: as the UTF-8 literals they are in the source.
#pragma once

#include "protocol/Utf8.h"
