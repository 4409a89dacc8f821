#pragma once

class QFile;
class QQmlApplicationEngine;
class QQuickWindow;

// Start-up, event loop and shutdown of the machine controller; returns the exit status.
int run_app(int argc, char **argv);

// Gives the screen the program's objects (context properties) and image providers.
void publish(QQmlApplicationEngine &engine);

// Runs the loaded screen until the program quits (the window closed, a quit signal), then shuts
// down (shutdown_app). Returns the exit status; `left` is how many threads did not end. Without
// a window it only shuts down, with status -1.
int run_until_closed(QQmlApplicationEngine *engine, QQuickWindow *window, QFile &logFile, int &left);
