// The device link: owner operations on the UI thread, the worker that connects,
// polls without pause, sends queued requests in place of polls and posts notices,
// and the UI-thread side that decodes the notices and emits the signals.
#include "device/DeviceLink.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include <QCoreApplication>
#include <QEvent>

#include "protocol/AddressText.h"
#include "net/Pacing.h"
#include "protocol/Text1251.h"

namespace {

const QEvent::Type NoticeEventType = QEvent::Type(QEvent::registerEventType());

}  // namespace

// One notice of a worker, tagged with its run. Qt owns a posted event and deletes
// the ones still queued when the link is destroyed; the reply copy goes with the
// event, so it is released all the same.
struct DeviceLink::NoticeEvent : QEvent {
  NoticeEvent(uint64_t run, Notice kind, intptr_t value, FrameCopy reply, ExchangeFailure failure)
      : QEvent(NoticeEventType),
        run(run),
        kind(kind),
        value(value),
        reply(std::move(reply)),
        failure(failure) {}
  uint64_t run;
  Notice kind;
  intptr_t value;
  FrameCopy reply;
  ExchangeFailure failure;  // with OpenFailed and RunEnded
};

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

DeviceLink::DeviceLink(QObject* parent) : QObject(parent) {
  // After the main loop has ended nothing more is handed over: the window that
  // would show it is being taken down.
  if (QCoreApplication* app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, &DeviceLink::endNotices);
}

// The worker is joined before ~QObject drops the notices still queued for the
// link, so none can be posted after that.
DeviceLink::~DeviceLink() { stop(); }

void DeviceLink::start(const QString& address, int32_t port, int32_t pollDelayMs) {
  if (m_running.load())
    return;
  joinWorker();  // the previous run's thread has ended; release it and any leftovers
  // A run whose end is still queued (stopped, or ended by itself, just now) ends
  // here; what it still has queued is dropped by its run number.
  if (m_state != State::Unconnected)
    endRun(m_workerEnd);
  ++m_run;
  m_pollDelayMs = uint32_t(pollDelayMs);
  m_address = address;
  m_port = port;
  m_addressText = address.toLatin1().toStdString();
  m_status = DeviceStatus();
  m_hasStatus = false;
  m_workerEnd = WorkerEnd();
  m_stopFlag.store(false);
  // Running is recorded before the worker can reach its end.
  m_running.store(true);
  try {
    m_thread = std::thread(&DeviceLink::pollLoop, this, m_run);
  } catch (const std::system_error&) {
    m_running.store(false);
    return;  // no worker, no state change
  }
  setState(State::Connecting);
}

void DeviceLink::stop() {
  if (!m_thread.joinable())
    return;
  if (m_running.load())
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
  if (!takesRequests(m_state))
    return false;
  return m_requests.post(copyFrame(frame.data()));
}

void DeviceLink::sendControl(uint8_t value) {
  if (!takesRequests(m_state))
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
  if (!takesRequests(m_state))
    return;
  const QByteArray bytes = toCp1251(name);
  Frame frame;
  buildSetNameRequest(frame, std::string_view(bytes.constData(), size_t(bytes.size())));
  postRequest(frame);
}

// ---- notices handed over (UI thread)

bool DeviceLink::event(QEvent* e) {
  m_posted.load(std::memory_order_acquire);  // before the first look at a posted event
  if (e->type() != NoticeEventType)
    return QObject::event(e);
  auto* notice = static_cast<NoticeEvent*>(e);
  // A notice of an earlier run would end or fill the state of this one.
  if (m_noticesEnded || notice->run != m_run)
    return true;
  if (notice->kind != Notice::Status) {
    deliver(notice->kind, notice->value, nullptr, notice->failure);
    return true;
  }
  // A local copy; the heap copy is released before any handler runs, since
  // handlers may re-enter the event loop.
  uint8_t reply[MaxFrameSize];
  std::copy_n(notice->reply.get(), frameWireSize(notice->reply.get()), reply);
  notice->reply.reset();
  deliver(Notice::Status, 0, reply, {});
  return true;
}

void DeviceLink::deliver(Notice kind, intptr_t value, const uint8_t* reply,
                         const ExchangeFailure& failure) {
  switch (kind) {
    case Notice::Opened:
      setState(State::Connected);
      break;
    case Notice::OpenFailed:
      m_failure = failure;
      setState(State::Unconnected);
      break;
    case Notice::Status:
      // The first valid reply of a run links the device.
      if (m_state != State::Linked)
        setState(State::Linked);
      deliverStatus(reply);
      break;
    case Notice::Rate:
      emit rateMeasured(int(value));
      break;
    case Notice::RunEnded:
      endRun({true, RunEnd(value), failure});
      break;
  }
}

void DeviceLink::deliverStatus(const uint8_t* reply) {
  m_status = decodeStatus(reply);
  const bool first = !std::exchange(m_hasStatus, true);
  emit statusChanged(m_status, first);
}

void DeviceLink::endRun(const WorkerEnd& end) {
  // The end of a run that had opened the link is told as such, even when the
  // notice of the opening was still queued.
  if (end.opened && m_state == State::Connecting)
    setState(State::Connected);
  m_failure = end.failure;
  if (end.opened)
    m_runEnd = end.end;
  setState(State::Unconnected);
}

void DeviceLink::setState(State state) {
  if (m_state == state)
    return;
  const State from = std::exchange(m_state, state);
  emit stateChanged(from, state);
}

void DeviceLink::endNotices() {
  m_noticesEnded = true;
  m_posted.load(std::memory_order_acquire);  // the dropped events were made by the workers
  QCoreApplication::removePostedEvents(this, NoticeEventType);
}

void DeviceLink::post(uint64_t run, Notice kind, intptr_t value, FrameCopy reply,
                      ExchangeFailure failure) {
  auto* e = new NoticeEvent(run, kind, value, std::move(reply), failure);
  m_posted.fetch_add(1, std::memory_order_release);
  QCoreApplication::postEvent(this, e);
}

// ---- worker side

bool DeviceLink::openLink(ExchangeFailure& failure) {
  // The connection becomes the link's only once it is made, so closeLink says
  // goodbye on made connections only.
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
  m_connection.shutdown();
  m_connection.close();
}

void DeviceLink::pollLoop(uint64_t run) {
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
  // wake-up, where a smaller one means more timer interrupts and more preempted
  // threads per exchange for no gain in rate.
  // The receive's pause after a reply's last bytes and the pause before the next
  // request lie back to back, with nothing sent or read between them: the loop
  // sleeps them as one, which keeps the wire timing (the pause delay plus 1 ms
  // from a reply to the next request) with one wake-up fewer per exchange, and
  // posts a changed status 1 ms sooner.
  constexpr RecvPace ReplyPace{.pause = std::chrono::milliseconds(1), .pauseAfterLast = false};
  m_requests.open();
  if (!openLink(failure)) {
    m_stopFlag.store(true);
    reportEnd = false;
    m_workerEnd = {false, end, failure};
    post(run, Notice::OpenFailed, 0, nullptr, failure);
  } else {
    post(run, Notice::Opened);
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
        windowStart = tickMs();
      } else {
        changed = replyDiffers(current->data(), previous->data());
        const uint32_t now = tickMs();
        const uint32_t elapsed = now - windowStart;
        if (elapsed >= RateWindowMs) {
          const int32_t rate = rateOf(replyCount, elapsed);
          windowStart = now;
          replyCount = 0;
          post(run, Notice::Rate, rate);
        }
      }
      if (changed) {
        std::swap(current, previous);
        post(run, Notice::Status, 0, copyFrame(previous->data()));
      }
      if (m_stopFlag.load())
        break;
    }
  }
  // End of the run, in this order.
  m_requests.close();
  m_requests.clear();
  closeLink();
  if (reportEnd)
    m_workerEnd = {true, end, failure};
  m_running.store(false);
  if (reportEnd)
    post(run, Notice::RunEnded, intptr_t(end), nullptr, failure);
}
