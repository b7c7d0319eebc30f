// Device connection and notification channel.
// TQsObject is one device connection: its start parameters, the worker thread that
// connects and polls the device without pause, the queue of operator requests, and
// the decoded device status as plain public fields. Workers report to the one
// notification object NotifyWnd, which lives on the UI thread, decodes replies into
// the connection's fields there and raises the connection's events.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <QObject>
#include <QString>

#include "Frame.h"
#include "RequestQueue.h"

// Message numbers, counted from the first user message number.
constexpr int WM_USER = 1024;
constexpr int WM_DEVCMD = WM_USER + 1;     // UI -> worker: a request frame copy
constexpr int WM_DEVSTATUS = WM_USER + 2;  // worker -> UI: a changed reply copy (93 bytes)
constexpr int WM_DEVCONNECT = WM_USER + 3; // worker -> UI: 1 connected, 0 failed to open
constexpr int WM_DEVDONE = WM_USER + 4;    // worker -> UI: exit code
constexpr int WM_DEVRATE = WM_USER + 5;    // worker -> UI: replies per second

// Exit codes of a worker.
constexpr int32_t ExitStopped = 0;
constexpr int32_t ExitSendFailed = 1001;
constexpr int32_t ExitNoReply = 1002;

constexpr uint32_t RateWindowMs = 500;
constexpr uint32_t ConnectTimeLimitMs = 2000;

class TQsObject;
class TNotifyWnd;

using TConnectEvent = std::function<void(TQsObject* sender, bool connected)>;
using TStatusEvent = std::function<void(TQsObject* sender, uint8_t changedFlags, bool first)>;
using TDisconnectEvent = std::function<void(TQsObject* sender, int32_t exitCode)>;
using TRateEvent = std::function<void(TQsObject* sender, int32_t rate)>;

// A manual-reset event: stays set until reset, wakes every waiter.
class TManualResetEvent {
public:
  explicit TManualResetEvent(bool initiallySet) : FSet(initiallySet) {}
  void Set();
  void Reset();
  void Wait();
  bool IsSet();

private:
  std::mutex FMutex;
  std::condition_variable FCond;
  bool FSet;
};

// Replies per second over a window: count * 1000 / elapsed, rounded to the
// nearest integer with halves going to the even neighbour.
int32_t RateOf(uint32_t replies, uint32_t elapsedMs);

class TQsObject {
public:
  TQsObject();           // Create; takes NotifyWnd, which must exist
  virtual ~TQsObject();  // Destroy: stops a running worker first

  TQsObject(const TQsObject&) = delete;
  TQsObject& operator=(const TQsObject&) = delete;

  bool Start(const QString& address, int32_t port, int32_t pollDelay);
  void Stop();
  bool IsRunning() const;
  bool IsConnected() const;

  bool PostCommand(const TFrame& frame);
  void SendControl(uint8_t value);
  void SetBypass(bool on);
  void ToggleBypass();
  void SendAuto();
  void SendName(const QString& name);  // encoded in code page 1251

  // Fields in declaration order. F-fields are the connection's bookkeeping.
  TNotifyWnd* FWnd;
  std::thread FThread;
  std::thread::id FThreadId;
  TCancelFlag FTerminated{true};
  std::unique_ptr<TManualResetEvent> FReadyEvent;
  std::atomic<TSocket> FSocket{INVALID_SOCK};
  uint32_t FStatusCount = 0;
  uint32_t FPollDelay = 0;
  int32_t Index = 0;
  QString Address = QStringLiteral("127.0.0.1");
  int32_t Port = 10001;
  uint8_t StatusB2 = 0;
  uint8_t DevType = 0;
  bool Signal1 = false;
  bool Signal2 = false;
  bool Power1 = false;
  bool Power2 = false;
  bool Bypass = false;
  uint8_t Flags = 1;
  uint8_t StatusB6 = 0;
  std::atomic<uint8_t> FLastFlags{0xFF};
  QString DevName;
  bool FWaitConnect = false;
  TConnectEvent OnConnect;
  TDisconnectEvent OnDisconnect;
  TStatusEvent OnStatus;
  TRateEvent OnRate;
  QString DevInfo;
  uint8_t StatusB91 = 0;

  // Exit code of the last run, and the identity under which the notification
  // channel knows this connection.
  std::atomic<int32_t> FExitCode{0};
  const uint64_t FSerial;

private:
  static int32_t PollThread(TQsObject* self);
  bool OpenLink();
  void CloseLink();
  void JoinWorker();
  void ResetStatusFields();

  std::atomic<bool> FRunning{false};
  std::string FAddressText;  // Address as the worker reads it (Latin-1 digits)
  TRequestQueue FRequests;
};

// The notification channel: one object on the UI thread. Workers post
// (connection, message, value or reply copy); posting never blocks and keeps order.
class TNotifyWnd : public QObject {
  Q_OBJECT
public:
  TNotifyWnd();
  ~TNotifyWnd() override;

  // Any thread.
  void Post(TQsObject* conn, int msg, intptr_t value, TFrameCopy block = nullptr);

  // UI thread: after the main loop has ended, nothing more is dispatched; queued
  // and later notifications are dropped and their copies released.
  void Close();
  bool IsClosed() const { return FClosed; }

  // UI thread: the dispatch of one message. Returns 0 for the four messages it
  // knows, -1 for any other (which it ignores).
  intptr_t NotifyWndProc(TQsObject* conn, int msg, intptr_t value, TFrameCopy block);

  // Connections register at creation and unregister at destruction, so a
  // notification never reaches a connection that no longer exists.
  void Register(TQsObject* conn);
  void Unregister(TQsObject* conn);

protected:
  bool event(QEvent* e) override;

private:
  bool FClosed = false;
  std::unordered_map<uint64_t, TQsObject*> FLive;
  // Released by every post and acquired by every dispatch. Qt's queue lock already
  // orders the two; this makes the hand-over visible to the thread sanitizer too.
  std::atomic<uint64_t> FPosted{0};
};

// The one notification object of the process (null before CreateNotifyWindow).
extern TNotifyWnd* NotifyWnd;
// Creates NotifyWnd on the calling (UI) thread; returns it.
TNotifyWnd* CreateNotifyWindow();
// Destroys NotifyWnd; call after every worker has ended.
void DestroyNotifyWindow();
