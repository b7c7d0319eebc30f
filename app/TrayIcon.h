// The panel in the desktop's system tray, where there is one (a StatusNotifierItem
// host on the session bus, through Qt's D-Bus tray, or an XEmbed tray on X11): the
// program's icon with a badge for the worst state of the rows, the counts in words
// as its tool tip, and a click that brings the window to the front.
#pragma once

#include <QObject>
#include <QString>

#include "model/PanelSummary.h"

class MainWindow;
class QSystemTrayIcon;

class TrayIcon : public QObject {
  Q_OBJECT
public:
  // Shows the icon; the window must outlive this object.
  explicit TrayIcon(MainWindow& window, QObject* parent = nullptr);

  // The icon of each state: the program's icon with a badge that differs in shape
  // and colour (all well: a green disc; a device lost: a grey ring; alarms, all
  // acknowledged: an amber square; an alarm not acknowledged: a red triangle).
  static QIcon iconFor(PanelHealth health);

private:
  void update();

  MainWindow& m_window;
  QSystemTrayIcon* m_icon = nullptr;
  PanelSummary m_shown;
  bool m_first = true;
};
