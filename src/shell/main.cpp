/*
 * Passes the command line to the shell, whose result becomes the exit status.
 */
#include "shell/window.h"

int main(int argc, char** argv) { return dorvex::shell::run(argc, argv); }
