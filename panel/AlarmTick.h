// The alarm tick: twice a second, one tone when any linked device reports a fan
// or temperature alarm and the sound option is on. Owns the alarm timer, which
// runs from construction, and the tone player.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QObject>

#include "RowList.h"
#include "RowState.h"

class QTimer;

// Whether a tick sounds: one tone however many alarms are active.
bool shouldSound(const std::vector<RowAlarm>& active, bool soundOn);

class AlarmTick : public QObject {
  Q_OBJECT
public:
  using TonePlayer = std::function<void(uint16_t frequency, uint32_t durationMs)>;

  // The rows must outlive this object. The tone is played on the default sound
  // device until setTonePlayer says otherwise.
  explicit AlarmTick(const RowList& rows, QObject* parent = nullptr);

  QTimer* timer() const { return m_timer; }
  void setTonePlayer(TonePlayer player) { m_playTone = std::move(player); }
  void setSoundOn(bool on) { m_soundOn = on; }
  bool soundOn() const { return m_soundOn; }

  // The alarms active now, from the rows' states.
  std::vector<RowAlarm> activeAlarms() const;
  // One tick: sounds when shouldSound says so.
  void tick();
  // No tick from here on.
  void stop();

private:
  RowList m_rows;
  QTimer* m_timer = nullptr;
  TonePlayer m_playTone;
  bool m_soundOn = false;
};
