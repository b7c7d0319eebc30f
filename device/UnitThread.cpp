// The device connection: owner operations on the UI thread and the worker that
// connects, polls without pause, sends queued requests in place of polls and
// reports to the notification channel.
#include "UnitThread.h"

#include <sys/prctl.h>

#include <chrono>
#include <cstring>
#include <system_error>

#include "Text1251.h"

namespace {

std::atomic<uint64_t> NextSerial{1};

}  // namespace

// ---- TManualResetEvent

void TManualResetEvent::Set() {
  std::lock_guard lock(FMutex);
  FSet = true;
  FCond.notify_all();
}

void TManualResetEvent::Reset() {
  std::lock_guard lock(FMutex);
  FSet = false;
}

void TManualResetEvent::Wait() {
  std::unique_lock lock(FMutex);
  FCond.wait(lock, [this] { return FSet; });
}

bool TManualResetEvent::IsSet() {
  std::lock_guard lock(FMutex);
  return FSet;
}

int32_t RateOf(uint32_t replies, uint32_t elapsedMs) {
  if (elapsedMs == 0) return 0;
  const uint64_t scaled = uint64_t(replies) * 1000;
  uint64_t rate = scaled / elapsedMs;
  const uint64_t twiceRest = 2 * (scaled % elapsedMs);
  if (twiceRest > elapsedMs || (twiceRest == elapsedMs && (rate & 1))) ++rate;
  return int32_t(rate);
}

// ---- owner side

TQsObject::TQsObject()
    : FWnd(NotifyWnd),
      FReadyEvent(std::make_unique<TManualResetEvent>(true)),
      FSerial(NextSerial.fetch_add(1)) {
  if (FWnd) FWnd->Register(this);
}

TQsObject::~TQsObject() {
  Stop();
  FReadyEvent.reset();
  if (FWnd) FWnd->Unregister(this);
}

bool TQsObject::IsRunning() const { return FRunning.load(); }

bool TQsObject::IsConnected() const { return IsRunning() && FSocket.load() != INVALID_SOCK; }

void TQsObject::ResetStatusFields() {
  StatusB2 = 0;
  DevType = 0;
  Signal1 = Signal2 = false;
  Power1 = Power2 = false;
  Bypass = false;
  Flags = 1;
  StatusB6 = 0;
  FLastFlags.store(0xFF);
  DevName.clear();
  FStatusCount = 0;
}

bool TQsObject::Start(const QString& address, int32_t port, int32_t pollDelay) {
  if (IsRunning()) return false;
  JoinWorker();  // the previous run's thread has ended; release it and any leftovers
  FPollDelay = uint32_t(pollDelay);
  Address = address;
  Port = port;
  FAddressText = address.toLatin1().toStdString();
  ResetStatusFields();
  FTerminated.store(false);
  FReadyEvent->Reset();
  FExitCode.store(0);
  // Running is recorded before the worker can reach its end.
  FRunning.store(true);
  try {
    FThread = std::thread(&TQsObject::PollThread, this);
  } catch (const std::system_error&) {
    FRunning.store(false);
    return false;
  }
  FThreadId = FThread.get_id();
  if (!FWaitConnect) return false;  // the outcome is reported by events only
  FReadyEvent->Wait();
  if (FTerminated.load()) {
    JoinWorker();
    return false;
  }
  return true;
}

void TQsObject::Stop() {
  if (!FThread.joinable()) return;
  if (IsRunning()) FTerminated.store(true);
  JoinWorker();
}

void TQsObject::JoinWorker() {
  if (FThread.joinable()) FThread.join();
  FThreadId = {};
  // A request posted while the worker was ending is never sent; release it.
  FRequests.Clear();
}

bool TQsObject::PostCommand(const TFrame& frame) {
  if (!IsConnected()) return false;
  return FRequests.Post(CopyFrame(frame.data()));
}

void TQsObject::SendControl(uint8_t value) {
  if (!IsConnected()) return;
  TFrame frame;
  BuildControlRequest(frame, value);
  PostCommand(frame);
}

void TQsObject::SetBypass(bool on) { SendControl(on ? ctlBypassOn : ctlBypassOff); }

void TQsObject::ToggleBypass() { SetBypass(!Bypass); }

void TQsObject::SendAuto() { SendControl(ctlAuto); }

void TQsObject::SendName(const QString& name) {
  if (!IsConnected()) return;
  const QByteArray bytes = ToCp1251(name);
  TFrame frame;
  BuildSetNameRequest(frame, std::string_view(bytes.constData(), size_t(bytes.size())));
  PostCommand(frame);
}

// ---- worker side

bool TQsObject::OpenLink() {
  TSocket sock = INVALID_SOCK;
  if (!SockOpen(sock)) {
    SockShutdown(sock);
    return false;
  }
  // No check of the address first: invalid text gives 0, and a connect to 0 fails.
  const uint32_t address = StrToInAddr(FAddressText);
  if (!SockConnect(sock, address, uint16_t(Port), ConnectTimeLimitMs, FTerminated)) {
    SockShutdown(sock);
    return false;
  }
  FSocket.store(sock);
  return true;
}

void TQsObject::CloseLink() {
  const TSocket sock = FSocket.load();
  if (sock == INVALID_SOCK) return;  // the link never opened: nothing to say goodbye on
  TFrame frame;
  BuildByeRequest(frame);
  SendFrame(sock, frame);
  // The stop flag is set on every road here, so this read gives up at once.
  ReceiveReply(sock, frame, FTerminated);
  TSocket closing = sock;
  FSocket.store(INVALID_SOCK);
  SockShutdown(closing);
}

int32_t TQsObject::PollThread(TQsObject* self) {
  TQsObject& c = *self;
  // Two buffers, used in turn for the current reply and the last delivered one, so
  // a changed reply needs no copy between them.
  TFrame buffers[2];
  TFrame* current = &buffers[0];
  TFrame* previous = &buffers[1];
  int32_t exitCode = ExitStopped;
  bool reportEnd = true;
  bool first = true;
  uint32_t replyCount = 0;
  uint32_t windowStart = 0;

  // Every exchange sleeps three times for 1 ms; the default timer slack (50 us)
  // would stretch each of those sleeps and with them the poll rate.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  c.FRequests.Open();
  if (!c.OpenLink()) {
    c.FTerminated.store(true);
    reportEnd = false;
    if (!c.FWaitConnect) c.FWnd->Post(&c, WM_DEVCONNECT, 0);
  } else {
    for (;;) {
      SleepMs(c.FPollDelay);
      TFrameCopy request = first ? nullptr : c.FRequests.Take();
      if (request)
        std::memcpy(current->data(), request.get(), FrameWireSize(request.get()));
      else
        BuildStatusRequest(*current);
      request.reset();
      const TSocket sock = c.FSocket.load();
      if (!SendFrame(sock, *current)) {
        exitCode = ExitSendFailed;
        c.FTerminated.store(true);
        break;
      }
      if (!ReceiveReply(sock, *current, c.FTerminated)) {
        exitCode = ExitNoReply;
        c.FTerminated.store(true);
        break;
      }
      ++replyCount;
      bool changed;
      if (first) {
        first = false;
        changed = true;
        c.FLastFlags.store(0xFF);
        c.FReadyEvent->Set();
        c.FWnd->Post(&c, WM_DEVCONNECT, 1);
        windowStart = GetTickCount32();
      } else {
        changed = ReplyDiffers(current->data(), previous->data());
        const uint32_t now = GetTickCount32();
        const uint32_t elapsed = now - windowStart;
        if (elapsed >= RateWindowMs) {
          const int32_t rate = RateOf(replyCount, elapsed);
          windowStart = now;
          replyCount = 0;
          c.FWnd->Post(&c, WM_DEVRATE, rate);
        }
      }
      if (changed) {
        std::swap(current, previous);
        c.FWnd->Post(&c, WM_DEVSTATUS, 0, CopyFrame(previous->data()));
      }
      if (c.FTerminated.load()) break;
    }
  }
  // End of the run, in this order.
  c.FRequests.Close();
  c.FRequests.Clear();
  c.CloseLink();
  c.FReadyEvent->Set();
  c.FExitCode.store(exitCode);
  c.FRunning.store(false);
  if (reportEnd) c.FWnd->Post(&c, WM_DEVDONE, exitCode);
  return exitCode;
}
