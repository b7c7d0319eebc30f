// Operator commands (channel buttons, mode button, name edit) and group following:
// with the feedback option on, the rows whose sync box is ticked follow the
// channel a powered member reports.
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>

#include "KeyUpEdit.h"
#include "UnitMain.h"

namespace {

uint8_t ChannelBits(const TQsObject& d) { return d.Flags & 3; }

// Flags bytes from this value up never lead the group: bit 7 (automatic mode) and
// the values 125..127 just below it.
constexpr uint8_t LeaderFlagsLimit = 125;

bool IsRow(int r) { return r >= 0 && r < RowCount; }

// Handles every message waiting for the UI thread. Posted events go first and
// explicitly: inside an event handler the glib-based dispatcher would hand out only
// events posted after the current one began.
void ProcessPendingMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

// A channel value to the clicked row alone, or to every ticked row of the sync
// group in row order when the clicked row is ticked.
void SendChannel(TFormMain& form, int r, uint8_t value) {
  if (!IsRow(r)) return;
  if (!form.SyncBoxes[r]->isChecked()) {
    form.Devices[r]->SendControl(value);
    return;
  }
  for (int i = 0; i < RowCount; ++i)
    if (form.SyncBoxes[i]->isChecked()) form.Devices[i]->SendControl(value);
}

}  // namespace

void TFormMain::Btn10Click(QObject* sender) { SendChannel(*this, TagOf(sender), ctlChannel1); }

void TFormMain::Btn20Click(QObject* sender) { SendChannel(*this, TagOf(sender), ctlChannel2); }

void TFormMain::BtnA0Click(QObject* sender) {
  const int r = TagOf(sender);
  if (!IsRow(r)) return;
  TQsObject& d = *Devices[r];
  if (d.DevType == 20 || d.DevType == 109)
    d.ToggleBypass();
  else
    d.SendAuto();
}

void TFormMain::EditN0KeyUp(QObject* sender, int key, Qt::KeyboardModifiers) {
  const int r = TagOf(sender);
  if (!IsRow(r) || (key != Qt::Key_Return && key != Qt::Key_Enter)) return;
  // Sent exactly as typed; the next changed status writes the device's name back.
  Devices[r]->SendName(NameEdits[r]->text());
}

void TFormMain::FollowGroup(TQsObject* d, bool first) {
  if (!FeedBack->isChecked()) return;
  if (!d->Power1 && !d->Power2) return;
  if (d->StatusB91 >= 4) return;
  const int r = d->Index;
  if (!IsRow(r) || !SyncBoxes[r]->isChecked()) return;

  if (first) {
    // Joining: pulled to channel 2 when another member shows channel 2, never to 1.
    for (int j = 0; j < RowCount; ++j) {
      if (SyncBoxes[j]->isChecked() && Devices[j].get() != d && ChannelBits(*Devices[j]) == 2 &&
          ChannelBits(*d) != 2) {
        d->SendControl(ctlChannel2);
        ProcessPendingMessages();
        return;
      }
    }
    return;
  }

  // Leading: every member whose channel differs gets the leader's channel bits.
  for (int i = 0; i < RowCount; ++i) {
    if (SyncBoxes[i]->isChecked() && ChannelBits(*Devices[i]) != ChannelBits(*d) &&
        d->Flags < LeaderFlagsLimit)
      Devices[i]->SendControl(ChannelBits(*d));
  }
}
