// Program entry of the operator panel.
#include "AppMain.h"

int main(int argc, char** argv) { return runApp(argc, argv); }
