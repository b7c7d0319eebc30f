// Words for what a row shows, per column.
#include "model/RowTexts.h"

#include "model/RowDisplay.h"
#include "protocol/Utf8.h"

namespace {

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

// An alarm that returned to normal before anyone acknowledged it, on its indicator
// (green again): "норма, авария в 14:02:11 не квитирована".
QString withUnseen(const QString& words, const std::optional<Lamp>& colour,
                   const QDateTime& alarmSince) {
  if (!alarmSince.isValid() || !colour || *colour == Lamp::Red)
    return words;
  return utf8("норма, авария в %1 не квитирована")
      .arg(alarmSince.toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace

RowTexts rowTexts(const RowState& s, int r, const AlarmAcks& acks,
                  const std::optional<QString>& outOfService) {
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

  // In AlarmCondition's order: fan, temperature, signal 1, signal 2, supply 1, supply 2.
  const auto& unseen = acks.returnedUnacknowledged;
  t.signal1 =
      text(r, "Сигнал 1",
           withUnseen(indicatorWords(look.signal1, Presence, linked), look.signal1, unseen[2]));
  t.signal2 =
      text(r, "Сигнал 2",
           withUnseen(indicatorWords(look.signal2, Presence, linked), look.signal2, unseen[3]));
  t.gpi = text(r, "GPI", indicatorWords(look.gpi, Input, linked));
  t.power1 = text(
      r, "БП1", withUnseen(indicatorWords(look.power1, Presence, linked), look.power1, unseen[4]));
  t.power2 = text(
      r, "БП2", withUnseen(indicatorWords(look.power2, Presence, linked), look.power2, unseen[5]));
  t.fan = text(r, "Вентилятор",
               withUnseen(indicatorWords(look.fan, Alarm, linked), look.fan, unseen[0]) +
                   ackWords(look.fan, acks.fan));
  t.temperature = text(
      r, "Температура",
      withUnseen(indicatorWords(look.temperature, Alarm, linked), look.temperature, unseen[1]) +
          ackWords(look.temperature, acks.temperature));
  if (outOfService) {
    const QString words = utf8("; выведена из работы (%1)").arg(*outOfService);
    t.linkBox.state += words;
    t.type.state += words;
  }
  return t;
}

QString typeCellToolTip(const RowState& s, int r, const std::optional<QString>& outOfService) {
  QString tip = rowTexts(s, r, {}, outOfService).type.toolTip();
  if (s.linked)
    tip += utf8("\nОтветов в секунду: %1").arg(s.rate);
  if (s.since.isValid())
    tip += (s.linked ? utf8("\nНа связи с %1") : utf8("\nБез связи с %1"))
               .arg(s.since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
  return tip;
}
