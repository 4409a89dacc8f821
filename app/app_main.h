#pragma once

class QQmlApplicationEngine;

// Start-up, event loop and shutdown of the machine controller; returns the exit status.
int run_app(int argc, char **argv);

// Gives the screen the program's objects (context properties) and image providers.
void publish(QQmlApplicationEngine &engine);
