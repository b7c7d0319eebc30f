// Words for what a row shows, per column.
#include "model/RowTexts.h"

#include "model/RowDisplay.h"
#include "protocol/Utf8.h"

namespace {

// Row 2 with column "Канал 1" gives the name "Строка 3, Канал 1".
ControlText text(int r, const char* column, const QString& state) {
  return {utf8("Строка %1, %2").arg(r + 1).arg(utf8(column)), state};
}

// The words of an indicator's colour; no colour says "nothing to show", which is
// either no link or a type without that indicator.
struct ColourWords {
  // A null entry marks a colour without a word for that kind of indicator; indicatorWords() turns
  // it into empty text.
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
  // An empty colour has to be told apart by the link, since the look itself does not say why the
  // lamp is empty.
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
  // An empty optional does not equal Red either, so an indicator with no colour gets no
  // acknowledgement words.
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
  // While the lamp is red the alarm is active, so its present words matter more than the earlier
  // occurrence. Otherwise the given words are replaced whole, not extended: a signal's "есть"
  // becomes "норма, авария в 14:02:11 не квитирована".
  if (!alarmSince.isValid() || !colour || *colour == Lamp::Red)
    return words;
  return utf8("норма, авария в %1 не квитирована")
      .arg(alarmSince.toString(QStringLiteral("HH:mm:ss")));
}

}  // namespace

RowTexts rowTexts(const RowState& s, int r, const AlarmAcks& acks,
                  const std::optional<QString>& outOfService) {
  // Lamps and captions are taken from this one look, so the words follow the same rules as the
  // colours.
  const RowLook look = rowLook(s);
  const QString noLink = utf8("нет связи");
  const bool linked = s.linked;
  RowTexts t;
  t.linkBox = text(r, "Связь", s.polled ? utf8("опрос включён") : utf8("опрос выключен"));
  t.syncBox = text(r, "Синхр", s.synced ? utf8("в группе") : utf8("не в группе"));
  // Trimming only decides whether the address counts as missing; a filled one is shown exactly as
  // typed.
  t.address = text(r, "IP адрес", s.address.trimmed().isEmpty() ? utf8("не задан") : s.address);
  // The caption exists from the first status on, even before the link is reported, whereas the
  // name below also requires the link.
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
    // A type without a mode caption still gets words for its automatic mode. Caption "Обход" with
    // a yellow face reads "режим «Обход» включён".
    const QString kind = look.modeCaption.isEmpty() ? utf8("автоматический режим")
                                                    : utf8("режим «%1»").arg(look.modeCaption);
    mode = kind + (look.modeFace == Lamp::Yellow ? utf8(" включён") : utf8(" выключен"));
  }
  t.mode = text(r, "Режим", mode);

  // In AlarmCondition's order: fan, temperature, signal 1, signal 2, supply 1, supply 2.
  // A held alarm (shelved, its row out of service) keeps the device's words and
  // says the hold instead of its acknowledgement.
  const auto& unseen = acks.returnedUnacknowledged;
  // The index c picks the condition's entry in both unseen and held, so it must match the
  // indicator passed with it; a wrong index would show another alarm's time or hold.
  const auto alarmWords = [&](size_t c, const std::optional<Lamp>& colour, const ColourWords& w,
                              const QDateTime& acknowledgedAt, bool hasAck) {
    const QString words = withUnseen(indicatorWords(colour, w, linked), colour, unseen[c]);
    // The hold is added whatever the colour: a red fan lamp gives "авария, отложена до 14:30
    // (ремонт)", a green one "норма, отложена до 14:30 (ремонт)".
    if (!acks.held[c].isEmpty())
      return words + QStringLiteral(", ") + acks.held[c];
    // Signals and supplies pass false because AlarmAcks carries acknowledgement times for the fan
    // and temperature alone.
    return hasAck ? words + ackWords(colour, acknowledgedAt) : words;
  };
  t.signal1 = text(r, "Сигнал 1", alarmWords(2, look.signal1, Presence, {}, false));
  t.signal2 = text(r, "Сигнал 2", alarmWords(3, look.signal2, Presence, {}, false));
  // GPI is worded directly because it has no alarm condition, and so no hold or unseen alarm to
  // mention.
  t.gpi = text(r, "GPI", indicatorWords(look.gpi, Input, linked));
  t.power1 = text(r, "БП1", alarmWords(4, look.power1, Presence, {}, false));
  t.power2 = text(r, "БП2", alarmWords(5, look.power2, Presence, {}, false));
  t.fan = text(r, "Вентилятор", alarmWords(0, look.fan, Alarm, acks.fan, true));
  t.temperature =
      text(r, "Температура", alarmWords(1, look.temperature, Alarm, acks.temperature, true));
  // The test is for the presence of a reason, not its length: an empty reason still marks the row
  // as out of service.
  if (outOfService) {
    const QString words = utf8("; выведена из работы (%1)").arg(*outOfService);
    t.linkBox.state += words;
    t.type.state += words;
  }
  return t;
}

QString typeCellToolTip(const RowState& s, int r, const std::optional<QString>& outOfService) {
  // Empty acknowledgements do no harm here, as the type text does not use them.
  QString tip = rowTexts(s, r, {}, outOfService).type.toolTip();
  if (s.linked)
    tip += utf8("\nОтветов в секунду: %1").arg(s.rate);
  // The same moment is worded by the present link state, as the start of the connection or of its
  // absence; with no valid time the line is left out.
  if (s.since.isValid())
    tip += (s.linked ? utf8("\nНа связи с %1") : utf8("\nБез связи с %1"))
               .arg(s.since.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")));
  return tip;
}
