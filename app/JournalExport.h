// --export-journal: the journal as CSV, without a display.
#pragma once

struct CommandLine;

// Writes the CSV the command line asks for; returns the exit code (0, or 1 with
// a line on stderr that says why).
int exportJournal(const CommandLine& command, int argc, char** argv);
