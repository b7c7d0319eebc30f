// One device link: the worker thread that connects to a device, polls it without
// pause and sends queued operator requests in place of polls, and the decoded
// status of the device. The worker only posts to the notice channel; the channel
// hands each notice to the link on the UI thread, which decodes it and emits the
// link's signals there.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include <QObject>
#include <QString>

#include "DeviceStatus.h"
#include "Frame.h"
#include "LinkFailure.h"
#include "RequestQueue.h"

class NoticeChannel;

// How a worker's run ended; the values are the run's exit codes.
enum class RunEnd : int32_t { Stopped = 0, SendFailed = 1001, NoReply = 1002 };

constexpr uint32_t RateWindowMs = 500;

// Replies per second over a window: count * 1000 / elapsed, rounded to the
// nearest integer with halves going to the even neighbour.
int32_t rateOf(uint32_t replies, uint32_t elapsedMs);

class DeviceLink : public QObject {
  Q_OBJECT
public:
  // The channel must outlive the link. row is the panel row the link serves.
  explicit DeviceLink(NoticeChannel& channel, int row = 0, QObject* parent = nullptr);
  // Stops a running worker first.
  ~DeviceLink() override;

  DeviceLink(const DeviceLink&) = delete;
  DeviceLink& operator=(const DeviceLink&) = delete;

  // UI thread. Starts a worker unless one runs; the outcome comes as signals.
  // Returns false (no wait for the connection).
  bool start(const QString& address, int32_t port, int32_t pollDelayMs);
  // Sets the stop flag and waits for the worker's end.
  void stop();
  bool isRunning() const;
  bool isConnected() const;

  // Requests, sent by the worker in place of its next poll; ignored unless connected.
  bool postRequest(const Frame& frame);
  void sendControl(uint8_t value);
  void setBypass(bool on);
  void toggleBypass();  // from the last decoded status
  void sendAuto();
  void sendName(const QString& name);  // encoded in code page 1251

  int row() const { return m_row; }
  const QString& address() const { return m_address; }
  int32_t port() const { return m_port; }
  // The last decoded status; reset at each start.
  const DeviceStatus& status() const { return m_status; }
  // True once a status has been decoded in the current run.
  bool hasStatus() const { return m_statusCount > 0; }
  // How the last run ended (valid once the worker has ended).
  RunEnd lastRunEnd() const { return RunEnd(m_runEnd.load()); }
  // Why the link could not be opened or why its run ended, as told by the last
  // failed linked(false) or runEnded notice; read it in those signals' handlers.
  const ExchangeFailure& lastFailure() const { return m_lastFailure; }

  // UI thread: the notice channel's dispatch hands each notice over through these.
  // Tests feed a device state through them without a worker.
  void deliverConnected(bool connected, ExchangeFailure failure = {});
  void deliverStatus(const uint8_t* reply);
  void deliverRunEnd(RunEnd end, ExchangeFailure failure = {});
  void deliverRate(int32_t rate);

signals:
  // true: the first valid reply arrived; false: the link could not be opened.
  void linked(bool connected);
  // A changed reply was decoded. changedFlags: the new flags byte when it differs
  // from the last one of this run, else 0. first: the first status of this run.
  void statusChanged(quint8 changedFlags, bool first);
  // The worker ended by itself or was stopped after it had connected.
  void runEnded(RunEnd end);
  // Replies per second over the last window of at least RateWindowMs.
  void rateMeasured(int rate);

private:
  friend class NoticeChannel;  // reads the serial
  void pollLoop();
  bool openLink(ExchangeFailure& failure);
  void closeLink();
  void joinWorker();

  NoticeChannel& m_channel;
  const uint64_t m_serial;  // identity under which the channel knows this link
  const int m_row;
  QString m_address = QStringLiteral("127.0.0.1");
  int32_t m_port = DevicePort;
  uint32_t m_pollDelayMs = 0;
  std::string m_addressText;  // the address as the worker reads it (Latin-1 digits)

  // Shared with the worker.
  std::thread m_thread;
  CancelFlag m_stopFlag{true};
  // The worker's connection, open from a completed connect to the end of the run;
  // isConnected reads it on the UI thread, which TcpConnection allows, as it allows
  // a shutdown from there. stop() needs none: each wait of the worker looks at the
  // stop flag at least every 100 ms, and the worker still sends the
  // end-of-connection request on the connection before it shuts it down.
  TcpConnection m_connection;
  std::atomic<bool> m_running{false};
  std::atomic<int32_t> m_runEnd{0};
  std::atomic<uint8_t> m_lastFlags{NoFlagsYet};
  RequestQueue m_requests;

  // UI thread only.
  DeviceStatus m_status;
  uint32_t m_statusCount = 0;
  ExchangeFailure m_lastFailure;
};
