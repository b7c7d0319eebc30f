// The roles screen readers get for the panel's own widgets. Qt gives a plain
// widget the role "client", which its AT-SPI bridge maps to "filler", and screen
// readers skip fillers. An indicator is a label instead (StaticText, which the
// bridge maps to "label"; Indicator would map to "unknown"), its accessible name
// and description saying what it is and its state (the type cell as well); the
// alarm announcer is a notification, which a screen reader speaks when it is shown.
#pragma once

// Installs the roles once; every later call does nothing.
void installAccessibleRoles();
