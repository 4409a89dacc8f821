#pragma once

// Start-up, event loop and shutdown of the machine controller; returns the exit status.
int run_app(int argc, char **argv);
