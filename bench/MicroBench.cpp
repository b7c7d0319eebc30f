// Micro figures of one exchange's steps: the sleeps and readiness waits with the
// default and with a 1 ns timer slack (their overshoot bounds the poll rate), a
// receive pass on a ready socket, change detection and the reply copy.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "protocol/DeviceStatus.h"
#include "protocol/Frame.h"
#include "device/RequestQueue.h"
#include "net/TcpConnection.h"

namespace {

// Runs a benchmark body with the given timer slack of the calling thread.
struct TimerSlack {
  explicit TimerSlack(unsigned long ns) {
    old = static_cast<unsigned long>(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0));
    prctl(PR_SET_TIMERSLACK, ns, 0, 0, 0);
  }
  ~TimerSlack() { prctl(PR_SET_TIMERSLACK, old, 0, 0, 0); }
  unsigned long old;
};

// state.range(0): timer slack in ns, 0 = the system default (50 us).
void BM_Sleep1ms(benchmark::State& state) {
  TimerSlack slack(state.range(0) ? static_cast<unsigned long>(state.range(0)) : 50000);
  for (auto _ : state)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
BENCHMARK(BM_Sleep1ms)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PollTimeout1ms(benchmark::State& state) {
  TimerSlack slack(state.range(0) ? static_cast<unsigned long>(state.range(0)) : 50000);
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  for (auto _ : state) {
    pollfd p{fds[0], POLLIN, 0};
    benchmark::DoNotOptimize(poll(&p, 1, 1));
  }
  close(fds[0]);
  close(fds[1]);
}
BENCHMARK(BM_PollTimeout1ms)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The readiness wait a send takes when the socket is full, here on a socket that
// can take data: the price of one system call.
void BM_CanWriteReady(benchmark::State& state) {
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
  TcpConnection connection(fds[0]);
  for (auto _ : state)
    benchmark::DoNotOptimize(connection.waitWritable(std::chrono::milliseconds(1)));
  close(fds[1]);
}
BENCHMARK(BM_CanWriteReady);

// One receiveAll of a 93-byte reply that is already waiting: at least one pass
// with its 1 ms sleep.
void BM_RecvAllReadyReply(benchmark::State& state) {
  TimerSlack slack(state.range(0) ? static_cast<unsigned long>(state.range(0)) : 50000);
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds);
  uint8_t reply[93] = {92};
  uint8_t in[93];
  TcpConnection connection(fds[0]);
  CancelFlag cancel{false};
  for (auto _ : state) {
    [[maybe_unused]] ssize_t n = write(fds[1], reply, sizeof reply);
    benchmark::DoNotOptimize(
        connection.receiveAll(in, sizeof in, std::chrono::milliseconds(2000), cancel));
  }
  close(fds[1]);
}
BENCHMARK(BM_RecvAllReadyReply)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReplyDiffers(benchmark::State& state) {
  Frame a{}, b{};
  a[0] = b[0] = 92;
  for (auto _ : state) {
    benchmark::DoNotOptimize(replyDiffers(a.data(), b.data()));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ReplyDiffers);

// The heap copy of a changed reply (L+1 bytes) next to a copy of the whole buffer.
void BM_CopyReply(benchmark::State& state) {
  Frame a{};
  a[0] = 92;
  for (auto _ : state)
    benchmark::DoNotOptimize(copyFrame(a.data()));
}
BENCHMARK(BM_CopyReply);

void BM_CopyWholeFrameBuffer(benchmark::State& state) {
  Frame a{}, b{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(a);
    b = a;
    benchmark::DoNotOptimize(b);
  }
}
BENCHMARK(BM_CopyWholeFrameBuffer);

void BM_DecodeStatus(benchmark::State& state) {
  Frame a{};
  a[0] = ReplyLength;
  std::memcpy(&a[ReplyByte::Name], "SWITCH-01", 9);
  for (auto _ : state)
    benchmark::DoNotOptimize(decodeStatus(a.data()));
}
BENCHMARK(BM_DecodeStatus);

}  // namespace

BENCHMARK_MAIN();
