#pragma once
// The process-wide hand-off between callers of QxPlc::rw and the link thread.
// Lock order: rw_mutex before io_mutex; the link thread takes io_mutex only.
// Standard mutexes, so that ThreadSanitizer sees every hand-off.
#include "app/fair_mutex.h"
#include "plc/link_priority.h"
#include "plc/port_reopen.h"
#include "plc/unanswered.h"

#include <QByteArray>

#include <condition_variable>
#include <mutex>

extern FairMutex &rw_mutex;              // held by QxPlc::rw for its whole run: one at a time, in turn
extern std::mutex &io_mutex;             // guards everything below
extern std::condition_variable &io_done; // notified by the link thread at the end of every exchange
extern QByteArray &io_reply;             // the reply of the current exchange
extern bool io_ok;                       // whether the current exchange was answered
extern bool io_sent;                     // whether its frame went out, or may have
extern bool io_yielded;                  // whether it gave the link up to what stops the machine, unsent
extern Unanswered io_unanswered;         // why the current exchange was not answered, when known
extern PortReopen &io_reopen;           // what opening the port again for the current exchange came to
extern ExchangeTerms &io_terms;          // the terms of request io_terms_for
extern quint64 io_terms_for;

// Exchanges run in the order they were asked for, so these counters pair each caller with its
// own exchange: a caller that gave up never takes the reply of another one.
extern quint64 io_asked;     // requests handed to the link thread
extern quint64 io_served;    // exchanges the link thread has finished
extern quint64 io_abandoned; // requests up to this one were given up by their callers
extern quint64 io_taken_up;  // the request whose frame the link thread sent last: one given up before it never goes out
