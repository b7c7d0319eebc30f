// A flat panel of the window: optional raised-outer/lowered-inner bevel of one
// pixel each, an optional caption centred in it, and an optional pop-up menu
// opened by a right click. It paints no background, so it shows its parent's colour.
#pragma once

#include <QString>
#include <QWidget>

class QMenu;

class TBevelPanel : public QWidget {
  Q_OBJECT
public:
  explicit TBevelPanel(QWidget* parent = nullptr, bool beveled = true);

  const QString& caption() const { return FCaption; }
  void setCaption(const QString& caption);

  bool isBeveled() const { return FBeveled; }

  // The menu opened by a right click on the panel itself; null = none.
  void setPopupMenu(QMenu* menu) { FPopupMenu = menu; }
  QMenu* popupMenu() const { return FPopupMenu; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  QString FCaption;
  bool FBeveled;
  QMenu* FPopupMenu = nullptr;
};
