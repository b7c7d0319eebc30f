// --alarm-report: the journal's alarm figures, without a display.
#pragma once

struct CommandLine;

// Prints the report the command line asks for; returns the exit code (0, or 1 with
// a line on stderr that says why).
int printAlarmReport(const CommandLine& command, int argc, char** argv);
