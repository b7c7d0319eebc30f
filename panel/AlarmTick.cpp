// Active alarms from the row states, and the tone they sound.
#include "AlarmTick.h"

#include <QTimer>

#include "RowController.h"
#include "Tone.h"

namespace {

constexpr int AlarmIntervalMs = 500;
constexpr uint16_t ToneFrequency = 1000;
constexpr uint32_t ToneDurationMs = 200;

}  // namespace

bool shouldSound(const std::vector<RowAlarm>& active, bool soundOn) {
  return soundOn && !active.empty();
}

AlarmTick::AlarmTick(const RowList& rows, QObject* parent)
    : QObject(parent), m_rows(rows), m_timer(new QTimer(this)), m_playTone(playTone) {
  m_timer->setObjectName(QStringLiteral("alarmTimer"));
  m_timer->setInterval(AlarmIntervalMs);
  connect(m_timer, &QTimer::timeout, this, &AlarmTick::tick);
  m_timer->start();
}

std::vector<RowAlarm> AlarmTick::activeAlarms() const {
  std::vector<RowState> states;
  states.reserve(m_rows.size());
  for (const RowController* row : m_rows)
    states.push_back(row->state());
  return ::activeAlarms(states);
}

void AlarmTick::tick() {
  if (shouldSound(activeAlarms(), m_soundOn) && m_playTone)
    m_playTone(ToneFrequency, ToneDurationMs);
}

void AlarmTick::stop() {
  m_timer->stop();
  m_timer->disconnect(this);
}
