// The program shell: start-up and shutdown order of the whole program.
#pragma once

// Runs the program: socket layer, notice channel, main window, event loop,
// then the same in reverse. Returns the process exit code (0).
int runApp(int argc, char** argv);
