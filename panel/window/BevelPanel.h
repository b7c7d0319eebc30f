// A flat panel of the window: optional raised-outer/lowered-inner bevel of one
// pixel each, an optional caption centred in it, and an optional pop-up menu
// opened by a right click. It paints no background, so it shows its parent's colour.
#pragma once

#include <QString>
#include <QWidget>

class QMenu;

class BevelPanel : public QWidget {
  Q_OBJECT
public:
  explicit BevelPanel(QWidget* parent = nullptr, bool beveled = true);

  const QString& caption() const { return m_caption; }
  void setCaption(const QString& caption);

  bool isBeveled() const { return m_beveled; }

  // The menu opened by a right click on the panel itself; null = none.
  void setPopupMenu(QMenu* menu) { m_popupMenu = menu; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  QString m_caption;
  bool m_beveled;
  QMenu* m_popupMenu = nullptr;
};
