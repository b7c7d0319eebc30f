// check_qsw is the plugin alone: the exporter's options name the program that has it.
#include "tools/probe/ExporterMain.h"

#include <cstdio>

int serveExporter(const ProbeOptions&) {
  std::printf("QSW UNKNOWN - check_qsw is the plugin; the exporter is /usr/bin/qsw-probe\n");
  return 3;
}
