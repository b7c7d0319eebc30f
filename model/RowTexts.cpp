// Words for what a row shows, per column.
#include "model/RowTexts.h"

#include "model/RowDisplay.h"

namespace {

QString utf8(const char* text) { return QString::fromUtf8(text); }

ControlText text(int r, const char* column, const QString& state) {
  return {utf8("Строка %1, %2").arg(r + 1).arg(utf8(column)), state};
}

// The words of an indicator's colour; no colour says "nothing to show", which is
// either no link or a type without that indicator.
struct ColourWords {
  const char* lime;
  const char* red;
  const char* yellow;
  const char* white;
};

const ColourWords Presence{"есть", "нет", "есть (жёлтый)", nullptr};
const ColourWords Alarm{"норма", "авария", nullptr, nullptr};
const ColourWords Input{nullptr, nullptr, "включён", "выключен"};

QString indicatorWords(const std::optional<Lamp>& colour, const ColourWords& words, bool linked) {
  using enum Lamp;
  if (!colour)
    return linked ? utf8("не контролируется") : utf8("нет связи");
  const char* word = *colour == Lime     ? words.lime
                     : *colour == Red    ? words.red
                     : *colour == Yellow ? words.yellow
                     : *colour == White  ? words.white
                                         : nullptr;
  return word ? utf8(word) : QString();
}

// Said only while the indicator shows the alarm.
QString ackWords(const std::optional<Lamp>& colour, const QDateTime& acknowledgedAt) {
  if (colour != Lamp::Red)
    return QString();
  if (!acknowledgedAt.isValid())
    return utf8(", не квитирована");
  return utf8(", квитирована в %1").arg(acknowledgedAt.toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace

RowTexts rowTexts(const RowState& s, int r, const AlarmAcks& acks) {
  const RowLook look = rowLook(s);
  const QString noLink = utf8("нет связи");
  const bool linked = s.linked;
  RowTexts t;
  t.linkBox = text(r, "Связь", s.polled ? utf8("опрос включён") : utf8("опрос выключен"));
  t.syncBox = text(r, "Синхр", s.synced ? utf8("в группе") : utf8("не в группе"));
  t.address = text(r, "IP адрес", s.address.trimmed().isEmpty() ? utf8("не задан") : s.address);
  t.type = text(r, "Тип", look.typeCaption.isEmpty() ? noLink : look.typeCaption);
  t.name = text(r, "Имя", !linked ? noLink : s.status ? s.status->name : QString());

  auto channelState = [&](const std::optional<Lamp>& face) {
    if (!linked)
      return noLink;
    return face == Lamp::Lime ? utf8("включён") : utf8("не включён");
  };
  t.channel1 = text(r, "Канал 1", channelState(look.channel1Face));
  t.channel2 = text(r, "Канал 2", channelState(look.channel2Face));

  QString mode = noLink;
  if (linked) {
    const QString kind = look.modeCaption.isEmpty() ? utf8("автоматический режим")
                                                    : utf8("режим «%1»").arg(look.modeCaption);
    mode = kind + (look.modeFace == Lamp::Yellow ? utf8(" включён") : utf8(" выключен"));
  }
  t.mode = text(r, "Режим", mode);

  t.signal1 = text(r, "Сигнал 1", indicatorWords(look.signal1, Presence, linked));
  t.signal2 = text(r, "Сигнал 2", indicatorWords(look.signal2, Presence, linked));
  t.gpi = text(r, "GPI", indicatorWords(look.gpi, Input, linked));
  t.power1 = text(r, "БП1", indicatorWords(look.power1, Presence, linked));
  t.power2 = text(r, "БП2", indicatorWords(look.power2, Presence, linked));
  t.fan =
      text(r, "Вентилятор", indicatorWords(look.fan, Alarm, linked) + ackWords(look.fan, acks.fan));
  t.temperature = text(r, "Температура",
                       indicatorWords(look.temperature, Alarm, linked) +
                           ackWords(look.temperature, acks.temperature));
  return t;
}

QString typeCellToolTip(const RowState& s, int r) {
  QString tip = rowTexts(s, r).type.toolTip();
  if (s.linked)
    tip += utf8("\nОтветов в секунду: %1").arg(s.rate);
  if (s.since.isValid())
    tip += (s.linked ? utf8("\nНа связи с %1") : utf8("\nБез связи с %1"))
               .arg(s.since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
  return tip;
}
