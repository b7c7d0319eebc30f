// Shared set-up of the device tests: one QCoreApplication for the whole test
// program.
#pragma once

#include <QCoreApplication>

#include "device/DeviceLink.h"
#include "tests/support/LinkEvents.h"
#include "tests/support/Wait.h"

inline void EnsureApp() {
  static int argc = 1;
  static char name[] = "device-tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance())
    new QCoreApplication(argc, argv);
}
