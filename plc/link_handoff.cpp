#include "plc/link_handoff.h"

// Never destroyed: the link thread and the head's workers outlive the static destructors.
FairMutex &rw_mutex = *new FairMutex;
std::mutex &io_mutex = *new std::mutex;
std::condition_variable &io_done = *new std::condition_variable;
QByteArray &io_reply = *new QByteArray;
bool io_ok = false;
bool io_sent = false;
bool io_yielded = false;
Unanswered io_unanswered = Unanswered::Unknown;
PortReopen &io_reopen = *new PortReopen;
ExchangeTerms &io_terms = *new ExchangeTerms;
quint64 io_terms_for = 0;

quint64 io_asked = 0;
quint64 io_served = 0;
quint64 io_abandoned = 0;
quint64 io_taken_up = 0;
