// Makes the README's pictures of the alarm list and of a row out of service,
// offscreen: the panel against simulated devices on 127.0.45.x with alarms of
// both priorities, one acknowledged, one shelved and one row out of service.
// Run by scripts/screenshots; not a test. Writes <folder>/alarm-list.png and
// <folder>/out-of-service.png. The acknowledgement shows the login of whoever
// runs it, as the panel's own does.
#include <cstdio>

#include <QApplication>
#include <QDateTime>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QCheckBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "panel/alarm/AlarmListWindow.h"
#include "panel/window/MainWindow.h"
#include "panel/window/PanelStyle.h"
#include "protocol/DeviceStatus.h"
#include "protocol/Text1251.h"
#include "tests/support/Loopback.h"
#include "tests/support/Wait.h"
#include "tools/devsim/DevSim.h"

namespace {

struct Device {
  int row;
  const char* name;  // UTF-8
  uint8_t flags;
  bool signal1 = true;
  bool power2 = true;
};

bool save(QWidget& w, const QString& path) {
  QCoreApplication::processEvents();
  if (!w.grab().toImage().save(path, "PNG")) {
    std::fprintf(stderr, "qsw-doc-screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  setupPanelStyle();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");

  using namespace StatusFlag;
  const Device devices[] = {
      {0, "Студия 1", 0x01 | FanAlarm},
      {1, "Студия 2", 0x02, false},
      {2, "Аппаратная", 0x01 | TemperatureAlarm},
      {3, "Передатчик", 0x01 | FanAlarm, true, false},
      {5, "Резерв", 0x81},
  };
  std::vector<std::unique_ptr<DevSim>> sims;
  for (const Device& d : devices) {
    auto sim = std::make_unique<DevSim>(loopback(LoopbackBlock::DocScreenshots, 10 + d.row));
    DevSimState state;
    state.flags = d.flags;
    state.signal1 = d.signal1;
    state.power2 = d.power2;
    state.name = toCp1251(QString::fromUtf8(d.name)).toStdString();
    sim->setState(state);
    if (!sim->start()) {
      std::fprintf(stderr, "qsw-doc-screenshots: cannot start the simulated device of row %d\n",
                   d.row + 1);
      return 1;
    }
    sims.push_back(std::move(sim));
  }

  QTemporaryDir dir;
  MainWindow window(dir.filePath(QStringLiteral("QSW2x1.ini")));
  window.setTonePlayer([](uint16_t, uint32_t) {});
  window.show();
  for (const Device& d : devices) {
    window.row(d.row).addressEdit()->setText(
        QString::fromStdString(loopback(LoopbackBlock::DocScreenshots, 10 + d.row)));
    window.row(d.row).linkBox()->setChecked(true);
  }
  AlarmTick& tick = window.alarmTick();
  const bool shown = WaitUntil([&] {
    for (const Device& d : devices)
      if (!window.row(d.row).state().status)
        return false;
    return tick.alarms().record(0, AlarmCondition::Fan).active() &&
           tick.alarms().record(1, AlarmCondition::Signal1).active() &&
           tick.alarms().record(2, AlarmCondition::Temperature).active() &&
           tick.alarms().record(3, AlarmCondition::Power2).active();
  });
  if (!shown) {
    std::fprintf(stderr, "qsw-doc-screenshots: the devices' alarms did not come\n");
    return 1;
  }
  tick.acknowledgeAlarms({{1, AlarmCondition::Signal1}});
  QString refusal = tick.shelve({{2, AlarmCondition::Temperature}}, 4 * 3600 * 1000,
                                QString::fromUtf8("Замена вентилятора"));
  if (refusal.isEmpty())
    refusal = tick.takeOutOfService(3, QString::fromUtf8("Плановое обслуживание"), QDateTime());
  if (!refusal.isEmpty()) {
    std::fprintf(stderr, "qsw-doc-screenshots: %s\n", qPrintable(refusal));
    return 1;
  }

  AlarmListWindow& list = window.alarmList();
  list.showAndRaise();
  WaitUntil([&] { return list.lines().size() >= 4; }, 5000);
  // Every column wide enough for its text, and the window for every column, as
  // an operator would drag them.
  QTableWidget* table = list.table();
  table->resizeColumnsToContents();
  list.resize(table->horizontalHeader()->length() + 100, 300);
  const bool saved = save(list, folder + QStringLiteral("/alarm-list.png")) &&
                     save(window, folder + QStringLiteral("/out-of-service.png"));
  return saved ? 0 : 1;
}
