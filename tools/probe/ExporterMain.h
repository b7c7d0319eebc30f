// The exporter mode of the command line: qsw-probe has it (ExporterMain.cpp),
// the plugin check_qsw does not (PluginOnly.cpp), so that a plugin run loads no
// HTTP or TLS library.
#pragma once

#include "tools/probe/ProbeOptions.h"

// Serves until SIGINT or SIGTERM; the program's exit status.
int serveExporter(const ProbeOptions& options);
