#pragma once
// The event loop of main, with the handler for an exception that leaves it.
class QJSEngine;

// Runs QApplication::exec. An exception that leaves it is logged and shown in a critical box,
// and the result is then 0 with thrown set. engine is the screen's, whose handlers run no more
// from then on.
int run_event_loop(QJSEngine *engine, bool &thrown);
