// The program shell: command line, event log, start-up and shutdown order.
#pragma once

// Runs the program: command line, event log, main window, event loop, then the
// same in reverse. Returns the process exit code: 0; 1 when a
// termination signal ended the run and the settings could not be saved; 2 for a
// command line that cannot be acted on.
int runApp(int argc, char** argv);
