// Shared set-up of the device tests: one QCoreApplication and one notice channel
// for the whole test program.
#pragma once

#include <QCoreApplication>

#include "DeviceLink.h"
#include "LinkEvents.h"
#include "NoticeChannel.h"
#include "Wait.h"

inline void EnsureApp() {
  static int argc = 1;
  static char name[] = "device-tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance())
    new QCoreApplication(argc, argv);
}

// The channel every link of the test program posts to; lives until the process ends.
inline NoticeChannel& Channel() {
  EnsureApp();
  static NoticeChannel* channel = new NoticeChannel;
  return *channel;
}
