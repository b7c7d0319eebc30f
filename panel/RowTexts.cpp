// Words for what a row shows, per column.
#include "RowTexts.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "BevelPanel.h"
#include "NameEdit.h"
#include "RowDisplay.h"
#include "Shape.h"

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

// Takes the row 0-based and counts from 1 in the text: r = 0 with "Связь" gives "Строка 1, Связь".
QString rowName(int r, const char* column) {
  return utf8("Строка %1, %2").arg(r + 1).arg(utf8(column));
}

// Each property is compared before it is set, so a repeated update of an unchanged row raises no
// tool-tip or accessibility change events.
void setTexts(QWidget* w, const QString& name, const QString& state) {
  const QString tip = name + QStringLiteral(": ") + state;
  if (w->toolTip() != tip)
    w->setToolTip(tip);
  if (w->accessibleName() != name)
    w->setAccessibleName(name);
  if (w->accessibleDescription() != state)
    w->setAccessibleDescription(state);
}

// The words of an indicator's colour; the button face says "nothing to show",
// which is either no link or a type without that indicator.
struct ColourWords {
  const char* lime;
  const char* red;
  const char* yellow;
  const char* white;
};

// Colours are matched exactly, so a shade slightly off a status colour gets no word. A status
// colour whose word is null for this indicator falls through to the face test.
QString indicatorState(const Shape* s, const ColourWords& words, bool linked, const QColor& face) {
  using namespace IndicatorColor;
  const QColor c = s->fillColor();
  const char* word = c == Lime     ? words.lime
                     : c == Red    ? words.red
                     : c == Yellow ? words.yellow
                     : c == White  ? words.white
                                   : nullptr;
  if (word)
    return utf8(word);
  if (c == face)
    return linked ? utf8("не контролируется") : utf8("нет связи");
  // A colour that is neither worded nor the face gives an empty state; the tip then ends after the
  // colon.
  return QString();
}

// The words stand in the order lime, red, yellow, white; nullptr marks a colour that has no
// meaning for that kind of indicator.
const ColourWords Presence{"есть", "нет", "есть (жёлтый)", nullptr};
const ColourWords Alarm{"норма", "авария", nullptr, nullptr};
const ColourWords Input{nullptr, nullptr, "включён", "выключен"};

}  // namespace

// State is read back from the widgets, so their colours, captions and enabled flags must be up to
// date before the call, or the texts describe the previous state.
void updateRowTexts(const RowWidgets& w, int r, const QColor& face) {
  // The channel buttons are enabled exactly while the row has a link.
  const bool linked = w.channel1Button->isEnabled();
  const QString noLink = utf8("нет связи");

  setTexts(w.linkBox, rowName(r, "Связь"),
           w.linkBox->isChecked() ? utf8("опрос включён") : utf8("опрос выключен"));
  setTexts(w.syncBox, rowName(r, "Синхр"),
           w.syncBox->isChecked() ? utf8("в группе") : utf8("не в группе"));
  // An address of blanks only counts as not set; any other is shown as typed, untrimmed.
  setTexts(w.addressEdit, rowName(r, "IP адрес"),
           w.addressEdit->text().trimmed().isEmpty() ? utf8("не задан") : w.addressEdit->text());
  setTexts(w.typeCell, rowName(r, "Тип"),
           w.typeCell->caption().isEmpty() ? noLink : w.typeCell->caption());
  setTexts(w.nameEdit, rowName(r, "Имя"), linked ? w.nameEdit->text() : noLink);

  // The button's palette colour carries the channel state: lime is on, and every other colour
  // reads as not on.
  auto channelState = [&](const QPushButton* b) {
    if (!linked)
      return noLink;
    return b->palette().color(QPalette::Button) == IndicatorColor::Lime ? utf8("включён")
                                                                        : utf8("не включён");
  };
  setTexts(w.channel1Button, rowName(r, "Канал 1"), channelState(w.channel1Button));
  setTexts(w.channel2Button, rowName(r, "Канал 2"), channelState(w.channel2Button));

  QString mode = noLink;
  if (linked) {
    const bool yellow = w.modeButton->palette().color(QPalette::Button) == IndicatorColor::Yellow;
    // A linked row with a yellow button captioned "Обход" reads "режим «Обход» включён"; with no
    // caption it reads "автоматический режим включён".
    const QString kind = w.modeButton->text().isEmpty()
                             ? utf8("автоматический режим")
                             : utf8("режим «%1»").arg(w.modeButton->text());
    mode = kind + (yellow ? utf8(" включён") : utf8(" выключен"));
  }
  setTexts(w.modeButton, rowName(r, "Режим"), mode);

  setTexts(w.signal1, rowName(r, "Сигнал 1"), indicatorState(w.signal1, Presence, linked, face));
  setTexts(w.signal2, rowName(r, "Сигнал 2"), indicatorState(w.signal2, Presence, linked, face));
  setTexts(w.gpi, rowName(r, "GPI"), indicatorState(w.gpi, Input, linked, face));
  setTexts(w.power1, rowName(r, "БП1"), indicatorState(w.power1, Presence, linked, face));
  setTexts(w.power2, rowName(r, "БП2"), indicatorState(w.power2, Presence, linked, face));
  setTexts(w.fan, rowName(r, "Вентилятор"), indicatorState(w.fan, Alarm, linked, face));
  setTexts(w.temperature, rowName(r, "Температура"),
           indicatorState(w.temperature, Alarm, linked, face));
}

// Builds on the tip that updateRowTexts set and only returns the result. Storing it in the cell
// and calling again before that tip is reset would append the extra lines twice.
QString typeCellToolTip(const RowWidgets& w, int rate, const QDateTime& since) {
  const bool linked = w.channel1Button->isEnabled();
  QString tip = w.typeCell->toolTip();
  if (linked)
    tip += utf8("\nОтветов в секунду: %1").arg(rate);
  // An invalid time leaves this line out; otherwise the link state decides whether it counts time
  // with or without a link.
  if (since.isValid())
    tip += (linked ? utf8("\nНа связи с %1") : utf8("\nБез связи с %1"))
               .arg(since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
  return tip;
}
