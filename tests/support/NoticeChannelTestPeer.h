// Posts notices to a channel as a worker would, without one, for tests of the
// hand-over itself (order, re-entrancy, freed links, shutdown).
#pragma once

#include "DeviceLink.h"
#include "NoticeChannel.h"
#include "Replies.h"

struct NoticeChannelTestPeer {
  static void connected(NoticeChannel& channel, DeviceLink& link) {
    channel.post(&link, NoticeChannel::Notice::Connected, 1);
  }
  static void status(NoticeChannel& channel, DeviceLink& link, const ReplyState& state) {
    channel.post(&link, NoticeChannel::Notice::Status, 0, copyFrame(MakeReply(state).data()));
  }
  static void ended(NoticeChannel& channel, DeviceLink& link) {
    channel.post(&link, NoticeChannel::Notice::RunEnded, int(RunEnd::Stopped));
  }
};
