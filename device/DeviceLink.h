// One device link: the worker thread that connects to a device, polls it without
// pause and sends queued operator requests in place of polls, and the decoded
// status of the device. The worker posts its notices to the link as Qt events;
// the link decodes them on the UI thread, keeps its state there and emits its
// signals there.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <QObject>
#include <QString>

#include "protocol/DeviceStatus.h"
#include "protocol/Frame.h"
#include "device/LinkFailure.h"
#include "device/RequestQueue.h"

// How a worker's run that had opened the link ended: stopped by the panel, a
// request could not be sent, or no valid reply came (the device closed the link,
// stayed silent or answered garbage; failure() says which).
enum class RunEnd { Stopped, SendFailed, NoReply };

constexpr uint32_t RateWindowMs = 500;

// Replies per second over a window: count * 1000 / elapsed, rounded to the
// nearest integer with halves going to the even neighbour.
int32_t rateOf(uint32_t replies, uint32_t elapsedMs);

class DeviceLink : public QObject {
  Q_OBJECT
public:
  // The link's state as the UI thread has been told it: it changes when the
  // worker's notice is handed over, in the order of the notices.
  enum class State {
    Unconnected,  // no run, or the last one ended (see failure())
    Connecting,   // started; the worker opens the connection
    Connected,    // open, no valid reply yet; requests are taken from here on
    Linked,       // a valid reply arrived: status() holds the device's status
  };
  Q_ENUM(State)

  explicit DeviceLink(QObject* parent = nullptr);
  // Stops a running worker first; notices still queued are dropped with the link.
  ~DeviceLink() override;

  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // UI thread. Starts a worker unless one runs; the outcome comes as signals. An
  // earlier run whose end has not been handed over yet is ended first, and its
  // notices still queued are dropped.
  void start(const QString& address, int32_t port, int32_t pollDelayMs);
  // Sets the stop flag and waits for the worker's end, which is handed over as a
  // notice like any other end.
  void stop();
  State state() const { return m_state; }

  // Requests, sent by the worker in place of its next poll; ignored unless
  // Connected or Linked.
  bool postRequest(const Frame& frame);
  void sendControl(uint8_t value);
  void setBypass(bool on);
  void toggleBypass();  // from the last decoded status
  void sendAuto();
  void sendName(const QString& name);  // encoded in code page 1251

  const QString& address() const { return m_address; }
  int32_t port() const { return m_port; }
  // The last decoded status; reset at each start.
  const DeviceStatus& status() const { return m_status; }
  // Why the last attempt could not open the link, or why the last run ended;
  // valid from the change to Unconnected on.
  const ExchangeFailure& failure() const { return m_failure; }
  // How the last run that had opened the link ended.
  RunEnd runEnd() const { return m_runEnd; }

signals:
  void stateChanged(DeviceLink::State from, DeviceLink::State to);
  // A changed reply was decoded into status; first: the first status of this run
  // (the state is Linked from then on).
  void statusChanged(const DeviceStatus& status, bool first);
  // Replies per second over the last window of at least RateWindowMs.
  void rateMeasured(int rate);

protected:
  bool event(QEvent* e) override;

private:
  friend struct DeviceLinkTestPeer;  // hands notices over without a worker
  enum class Notice { Opened, OpenFailed, Status, Rate, RunEnded };
  struct NoticeEvent;
  // How the worker's run ended, as it records it before its last notice.
  struct WorkerEnd {
    bool opened = false;
    RunEnd end = RunEnd::Stopped;
    ExchangeFailure failure;
  };

  // Worker side.
  void pollLoop(uint64_t run);
  bool openLink(ExchangeFailure& failure);
  void closeLink();
  void post(uint64_t run, Notice kind, intptr_t value = 0, FrameCopy reply = nullptr,
            ExchangeFailure failure = {});

  // UI thread.
  void joinWorker();
  void endNotices();
  void deliver(Notice kind, intptr_t value, const uint8_t* reply, const ExchangeFailure& failure);
  void deliverStatus(const uint8_t* reply);
  void endRun(const WorkerEnd& end);
  void setState(State state);

  QString m_address = QStringLiteral("127.0.0.1");
  int32_t m_port = DevicePort;
  uint32_t m_pollDelayMs = 0;
  std::string m_addressText;  // the address as the worker reads it (Latin-1 digits)

  // Shared with the worker.
  std::thread m_thread;
  CancelFlag m_stopFlag{true};
  // The worker's connection, open from a completed connect to the end of the run.
  // Only the worker uses it; TcpConnection::shutdown would be safe from the UI
  // thread too, but stop() needs none: each wait of the worker looks at the stop
  // flag at least every 100 ms, and the worker still sends the end-of-connection
  // request on the connection before it shuts it down itself.
  TcpConnection m_connection;
  std::atomic<bool> m_running{false};
  WorkerEnd m_workerEnd;  // written by the worker, read once it has been joined
  RequestQueue m_requests;
  // Released by every post and acquired by every hand-over. Qt's queue lock
  // already orders the two; this makes the hand-over visible to the thread
  // sanitizer too.
  std::atomic<uint64_t> m_posted{0};

  // UI thread only.
  uint64_t m_run = 0;  // the current run; notices of earlier runs are dropped
  bool m_noticesEnded = false;
  State m_state = State::Unconnected;
  DeviceStatus m_status;
  bool m_hasStatus = false;  // a status has been decoded in this run
  ExchangeFailure m_failure;
  RunEnd m_runEnd = RunEnd::Stopped;
};

// The link is open and a request posted now goes out.
inline bool takesRequests(DeviceLink::State state) {
  return state == DeviceLink::State::Connected || state == DeviceLink::State::Linked;
}
