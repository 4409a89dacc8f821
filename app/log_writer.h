#pragma once
// The log's writer: one thread that alone writes the log's device, the lines in the order they
// were handed over, so that a slow disk holds back no thread that logs (the link's least of all).
#include <QString>

class QIODevice;

// How many lines wait for the writer at most. Lines beyond are lost, counted, and their number
// is written where they went missing once there is room again.
inline constexpr int log_queue_lines = 10000;

// Attach starts the writer on the device; detach writes every line handed over so far (and how
// many were lost, if no line has said it yet), then ends the writer. Lines handed over while no
// device is attached are dropped. While a file is attached, a crash writes what is queued first,
// and how many were lost after it (app/log_crash.h).
void log_attach(QIODevice *device);
void log_detach();

// Hands a line (without its line feed) to the writer and returns at once; a line that must not
// be lost (the process ends after it) is taken beyond the bound, and waited for until written,
// for at most `wait_ms` when that is positive.
void log_write(const QString &line, int wait_ms = 0);

// Waits until every line handed over so far is written, for at most `bound_ms`; false when the
// bound ran out (a disk that writes slowly, say).
bool log_flush(int bound_ms);

// Writes what waits for the writer, and how many lines were lost after it, straight to the log
// file, with plain writes, and waits for nothing but a lock that is free within a moment: for a
// process about to end by a crash. The writer goes on afterwards with what is handed over later.
void log_write_at_crash();
