// Journal entries in the operator's words.
#include "model/JournalTexts.h"

#include <cerrno>

#include <QStringList>

#include "protocol/Frame.h"

namespace {

// Builds each Russian text from a UTF-8 template and its arguments, without any state.
// journalDuration and journalFailureWords supply the shared pieces that the link texts put
// together, so a change in either shows up in several entries.
QString utf8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

QString journalDuration(int64_t ms) {
  // A negative span is shown as "0,0 с".
  if (ms < 0)
    ms = 0;
  // Tenths are cut, not rounded: 4250 gives "4,2 с", and 59999 gives "59,9 с", so this form cannot
  // show 60 seconds.
  if (ms < 60000)
    return utf8("%1,%2 с").arg(ms / 1000).arg((ms % 1000) / 100);
  const int64_t seconds = ms / 1000;
  // Minutes are padded to two digits only when hours stand before them: 125 s gives "2 мин 05 с",
  // while 10925 s gives 02 and 05 here and becomes "3 ч 02 мин 05 с" below.
  const QString minSec =
      utf8("%1 мин %2 с")
          .arg((seconds / 60) % 60, seconds >= 3600 ? 2 : 1, 10, QLatin1Char('0'))
          .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (seconds < 3600)
    return minSec;
  return utf8("%1 ч ").arg(seconds / 3600) + minSec;
}

QString journalFailureWords(const ExchangeFailure& failure) {
  // A lambda, so the system's message is fetched only in the branches that quote it.
  const auto system = [&] { return QString::fromStdString(failure.cause.message()); };
  switch (failure.error) {
    case ExchangeError::None:
      return utf8("причина неизвестна");
    case ExchangeError::Refused:
      return utf8("соединение отклонено");
    case ExchangeError::ConnectTimeout:
      return utf8("устройство не отвечает на соединение");
    case ExchangeError::ConnectError:
      // The number is compared with errno values; those not listed fall back to the system's own
      // message.
      switch (failure.cause.value()) {
        case EHOSTUNREACH:
        case ENETUNREACH:
          return utf8("нет маршрута");
        case EADDRNOTAVAIL:
        case EINVAL:
          return utf8("неверный адрес");
        default:
          return utf8("ошибка соединения (%1)").arg(system());
      }
    case ExchangeError::SendError:
      return utf8("ошибка отправки (%1)").arg(system());
    case ExchangeError::NoReply:
      return utf8("нет правильного ответа вовремя");
    case ExchangeError::Closed:
      return utf8("устройство закрыло соединение");
    case ExchangeError::WrongLength:
    case ExchangeError::BadChecksum:
      return utf8("ответ с неверной длиной или контрольной суммой");
    case ExchangeError::ReceiveError:
      return utf8("ошибка приёма (%1)").arg(system());
    case ExchangeError::Stopped:
      return utf8("остановлено панелью");
  }
  // The switch has no default, so a compiler that checks enum switches can point out a new
  // enumerator without words. Only a value outside the listed cases gets here, and it yields an
  // empty string.
  return QString();
}

QString journalConnectedText(const QString& typeLabel, const QString& name) {
  // Both names go into one arg call, which replaces the markers in a single pass: a "%2" inside
  // the type label stays as it is. Two chained calls would fill it with the name.
  return utf8("На связи: тип «%1», имя «%2»").arg(typeLabel, name);
}

QString journalCannotConnectText(const ExchangeFailure& failure) {
  return utf8("Нет связи: ") + journalFailureWords(failure);
}

QString journalLostText(const ExchangeFailure& failure, int64_t connectedMs) {
  // A stop has its own sentence that already names the panel as the cause, so the failure words
  // are left out.
  if (failure.error == ExchangeError::Stopped)
    return utf8("Связь разорвана панелью после %1 на связи").arg(journalDuration(connectedMs));
  return utf8("Связь потеряна после %1 на связи: %2")
      .arg(journalDuration(connectedMs), journalFailureWords(failure));
}

QString journalNoValidReplyText(const ExchangeFailure& failure) {
  return utf8("Нет правильного ответа: ") + journalFailureWords(failure);
}

QString journalAlarmText(bool fan, bool on) {
  return utf8("%1: %2").arg(fan ? utf8("Вентилятор") : utf8("Температура"),
                            on ? utf8("авария") : utf8("норма"));
}

QString journalLinkBoxText(bool ticked) {
  return ticked ? utf8("Связь: опрос включён") : utf8("Связь: опрос выключен");
}

QString journalSyncBoxText(bool ticked) {
  return ticked ? utf8("Синхр: в группе") : utf8("Синхр: не в группе");
}

QString journalOptionText(const QString& option, bool ticked) {
  return utf8("«%1»: %2").arg(option, ticked ? utf8("включено") : utf8("выключено"));
}

QString journalCommandText(uint8_t value, const std::vector<int>& reachedRows) {
  QString what;
  switch (value) {
    case ControlValue::Channel1:
      what = utf8("Канал 1");
      break;
    case ControlValue::Channel2:
      what = utf8("Канал 2");
      break;
    case ControlValue::Auto:
      what = utf8("Авто");
      break;
    case ControlValue::BypassOn:
      what = utf8("Обход включить");
      break;
    case ControlValue::BypassOff:
      what = utf8("Обход выключить");
      break;
    default:
      // A value without a name is shown as its decimal number, so the entry still tells what was
      // asked for.
      what = QString::number(value);
  }
  // No reached row means that nothing was sent; the entry still records the command.
  if (reachedRows.empty())
    return utf8("Команда «%1»: не отправлена, нет связи").arg(what);
  QStringList rows;
  // Rows arrive 0-based and are shown 1-based: {2, 3} with channel 1 ends as "Команда «Канал 1»
  // отправлена: строки 3, 4".
  for (int r : reachedRows)
    rows << QString::number(r + 1);
  return utf8("Команда «%1» отправлена: %2 %3")
      .arg(what, reachedRows.size() == 1 ? utf8("строка") : utf8("строки"),
           rows.join(QStringLiteral(", ")));
}

QString journalRenameText(const QString& from, const QString& to, bool sent) {
  return utf8("Переименование «%1» → «%2»%3")
      .arg(from, to, sent ? QString() : utf8(": не отправлено, нет связи"));
}
