// The device link: owner operations on the UI thread, the worker that connects,
// polls without pause, sends queued requests in place of polls and posts notices,
// and the UI-thread side that decodes the notices and emits the signals.
#include "DeviceLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "AddressText.h"
#include "NoticeChannel.h"
#include "Pacing.h"
#include "Text1251.h"

namespace {

std::atomic<uint64_t> nextSerial{1};

}  // namespace

int32_t rateOf(uint32_t replies, uint32_t elapsedMs) {
  if (elapsedMs == 0)
    return 0;
  const uint64_t scaled = uint64_t(replies) * 1000;
  uint64_t rate = scaled / elapsedMs;
  const uint64_t twiceRest = 2 * (scaled % elapsedMs);
  if (twiceRest > elapsedMs || (twiceRest == elapsedMs && (rate & 1)))
    ++rate;
  return int32_t(rate);
}

// ---- owner side (UI thread)

DeviceLink::DeviceLink(NoticeChannel& channel, int row, QObject* parent)
    : QObject(parent), m_channel(channel), m_serial(nextSerial.fetch_add(1)), m_row(row) {
  m_channel.registerLink(this);
}

DeviceLink::~DeviceLink() {
  stop();
  m_channel.unregisterLink(this);
}

bool DeviceLink::isRunning() const { return m_running.load(); }

bool DeviceLink::isConnected() const { return isRunning() && m_connection.isOpen(); }

bool DeviceLink::start(const QString& address, int32_t port, int32_t pollDelayMs) {
  if (isRunning())
    return false;
  joinWorker();  // the previous run's thread has ended; release it and any leftovers
  m_pollDelayMs = uint32_t(pollDelayMs);
  m_address = address;
  m_port = port;
  m_addressText = address.toLatin1().toStdString();
  m_status = DeviceStatus();
  m_statusCount = 0;
  m_lastFlags.store(NoFlagsYet);
  m_stopFlag.store(false);
  m_runEnd.store(int32_t(RunEnd::Stopped));
  // Running is recorded before the worker can reach its end.
  m_running.store(true);
  try {
    m_thread = std::thread(&DeviceLink::pollLoop, this);
  } catch (const std::system_error&) {
    m_running.store(false);
  }
  return false;  // the outcome is reported by signals only
}

void DeviceLink::stop() {
  if (!m_thread.joinable())
    return;
  if (isRunning())
    m_stopFlag.store(true);
  joinWorker();
}

void DeviceLink::joinWorker() {
  if (m_thread.joinable())
    m_thread.join();
  // A request posted while the worker was ending is never sent; release it.
  m_requests.clear();
}

bool DeviceLink::postRequest(const Frame& frame) {
  if (!isConnected())
    return false;
  return m_requests.post(copyFrame(frame.data()));
}

void DeviceLink::sendControl(uint8_t value) {
  if (!isConnected())
    return;
  Frame frame;
  buildControlRequest(frame, value);
  postRequest(frame);
}

void DeviceLink::setBypass(bool on) {
  sendControl(on ? ControlValue::BypassOn : ControlValue::BypassOff);
}

void DeviceLink::toggleBypass() { setBypass(!m_status.bypass); }

void DeviceLink::sendAuto() { sendControl(ControlValue::Auto); }

void DeviceLink::sendName(const QString& name) {
  if (!isConnected())
    return;
  const QByteArray bytes = toCp1251(name);
  Frame frame;
  buildSetNameRequest(frame, std::string_view(bytes.constData(), size_t(bytes.size())));
  postRequest(frame);
}

// ---- notices handed over by the channel (UI thread)

void DeviceLink::deliverConnected(bool connected, ExchangeFailure failure) {
  if (!connected)
    m_lastFailure = failure;
  emit linked(connected);
}

void DeviceLink::deliverStatus(const uint8_t* reply) {
  m_status = decodeStatus(reply);
  const uint8_t changed = changedFlags(m_lastFlags.load(), m_status.flags);
  m_lastFlags.store(m_status.flags);
  m_statusCount = std::min<uint32_t>(m_statusCount + 1, 2);
  emit statusChanged(changed, m_statusCount == 1);
}

void DeviceLink::deliverRunEnd(RunEnd end, ExchangeFailure failure) {
  m_lastFailure = failure;
  emit runEnded(end);
}

void DeviceLink::deliverRate(int32_t rate) { emit rateMeasured(rate); }

// ---- worker side

bool DeviceLink::openLink(ExchangeFailure& failure) {
  // The connection becomes the link's only once it is made: until then the link
  // does not count as connected.
  TcpConnection connection;
  if (const std::error_code error = connection.open()) {
    failure = connectFailure(error);
    return false;
  }
  // No check of the address first: invalid text gives 0, and a connect to 0 fails.
  const uint32_t address = parseIPv4(m_addressText).value_or(0);
  if (const std::error_code error =
          connection.connect(address, uint16_t(m_port), ConnectTimeLimit, m_stopFlag)) {
    failure =
        m_stopFlag.load() ? ExchangeFailure{ExchangeError::Stopped, {}} : connectFailure(error);
    connection.shutdown();
    return false;
  }
  m_connection = std::move(connection);
  return true;
}

void DeviceLink::closeLink() {
  if (!m_connection.isOpen())
    return;  // the link never opened: nothing to say goodbye on
  Frame frame;
  buildByeRequest(frame);
  (void)sendFrame(m_connection, frame);
  // The stop flag is set on every road here, so this read gives up at once.
  (void)receiveReply(m_connection, frame, m_stopFlag);
  // The link stops counting as connected before the connection is shut down and closed.
  TcpConnection closing = std::move(m_connection);
  closing.shutdown();
}

void DeviceLink::pollLoop() {
  // Two buffers, used in turn for the current reply and the last delivered one, so
  // a changed reply needs no copy between them.
  Frame buffers[2];
  Frame* current = &buffers[0];
  Frame* previous = &buffers[1];
  RunEnd end = RunEnd::Stopped;
  ExchangeFailure failure{ExchangeError::Stopped, {}};
  bool reportEnd = true;
  bool first = true;
  uint32_t replyCount = 0;
  uint32_t windowStart = 0;

  // The thread keeps the default timer slack (50 us): sleepFor takes the lateness
  // of its wake-ups off the next pause, so the pauses last 1 ms on average all the
  // same, and the slack lets the kernel serve several workers' timers with one
  // wake-up. A slack of 1 ns bought no rate and cost CPU: more timer interrupts
  // and more preempted threads per exchange.
  // The receive's pause after a reply's last bytes and the pause before the next
  // request lie back to back, with nothing sent or read between them: the loop
  // sleeps them as one. The wire timing stays as it was (the pause delay plus 1 ms
  // from a reply to the next request) at one wake-up less per exchange, and a
  // changed status is posted 1 ms sooner.
  constexpr RecvPace ReplyPace{.pause = std::chrono::milliseconds(1), .pauseAfterLast = false};
  m_requests.open();
  if (!openLink(failure)) {
    m_stopFlag.store(true);
    reportEnd = false;
    m_channel.post(this, NoticeChannel::Notice::Connected, 0, nullptr, failure);
  } else {
    for (;;) {
      sleepFor(std::chrono::milliseconds(m_pollDelayMs) +
               (first ? std::chrono::milliseconds::zero() : ReplyPace.pause));
      FrameCopy request = first ? nullptr : m_requests.take();
      if (request)
        std::memcpy(current->data(), request.get(), frameWireSize(request.get()));
      else
        buildStatusRequest(*current);
      request.reset();
      if (const std::error_code error = sendFrame(m_connection, *current)) {
        end = RunEnd::SendFailed;
        failure = {ExchangeError::SendError, error};
        m_stopFlag.store(true);
        break;
      }
      if (const std::error_code error =
              receiveReply(m_connection, *current, m_stopFlag, ReplyPace)) {
        end = RunEnd::NoReply;
        // A receive the panel's stop cut short is no fault of the device.
        failure = m_stopFlag.load() ? ExchangeFailure{ExchangeError::Stopped, {}}
                                    : receiveFailure(error, *current);
        m_stopFlag.store(true);
        break;
      }
      ++replyCount;
      bool changed;
      if (first) {
        first = false;
        changed = true;
        m_lastFlags.store(NoFlagsYet);
        m_channel.post(this, NoticeChannel::Notice::Connected, 1);
        windowStart = tickMs();
      } else {
        changed = replyDiffers(current->data(), previous->data());
        const uint32_t now = tickMs();
        const uint32_t elapsed = now - windowStart;
        if (elapsed >= RateWindowMs) {
          const int32_t rate = rateOf(replyCount, elapsed);
          windowStart = now;
          replyCount = 0;
          m_channel.post(this, NoticeChannel::Notice::Rate, rate);
        }
      }
      if (changed) {
        std::swap(current, previous);
        m_channel.post(this, NoticeChannel::Notice::Status, 0, copyFrame(previous->data()));
      }
      if (m_stopFlag.load())
        break;
    }
  }
  // End of the run, in this order.
  m_requests.close();
  m_requests.clear();
  closeLink();
  m_runEnd.store(int32_t(end));
  m_running.store(false);
  if (reportEnd)
    m_channel.post(this, NoticeChannel::Notice::RunEnded, intptr_t(end), nullptr, failure);
}
