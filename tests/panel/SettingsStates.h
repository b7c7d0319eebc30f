// Two complete sets of the window's settings that differ in every key, shared by
// the settings integrity test and its helper program: a file saved by the window
// must always read as exactly one of them. The addresses are loopback ones where
// nothing listens, so a window that acts on them reaches no other machine.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QString>

#include <map>

#include "panel/window/MainWindow.h"

// Set 0 or set 1 into the window's controls.
inline void ApplySettingsState(MainWindow& mainWindow, int which) {
  mainWindow.move(which ? 640 : 10, which ? -20 : 300);
  for (int r = 0; r < RowCount; ++r) {
    mainWindow.row(r).linkBox()->setChecked((r + which) % 2 == 0);
    mainWindow.row(r).syncBox()->setChecked((r + which) % 2 == 1);
    mainWindow.row(r).addressEdit()->setText(which ? QStringLiteral("  127.0.8.%1 ").arg(220 + r)
                                                   : QStringLiteral("127.0.8.%1").arg(200 + r));
  }
  mainWindow.soundOption()->setChecked(which == 1);
  mainWindow.feedbackOption()->setChecked(which == 0);
}

// Every key of set 0 or 1 as the file holds it ("SECTION/KEY" -> value).
inline std::map<QString, QString> SettingsStateKeys(int which) {
  std::map<QString, QString> keys = {
      {QStringLiteral("WINDOW/LEFT"), which ? QStringLiteral("640") : QStringLiteral("10")},
      {QStringLiteral("WINDOW/TOP"), which ? QStringLiteral("-20") : QStringLiteral("300")},
      {QStringLiteral("WINDOW/SOUND"), which ? QStringLiteral("1") : QStringLiteral("0")},
      {QStringLiteral("WINDOW/SYNC"), which ? QStringLiteral("0") : QStringLiteral("1")},
  };
  for (int r = 0; r < RowCount; ++r) {
    const QString s = QStringLiteral("CONN%1/").arg(r);
    keys[s + "AUTO"] = (r + which) % 2 == 0 ? QStringLiteral("1") : QStringLiteral("0");
    keys[s + "EMER"] = (r + which) % 2 == 1 ? QStringLiteral("1") : QStringLiteral("0");
    keys[s + "ADDR"] = which ? QStringLiteral("127.0.8.%1").arg(220 + r)
                             : QStringLiteral("127.0.8.%1").arg(200 + r);
  }
  return keys;
}
