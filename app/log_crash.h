#pragma once
// A process that ends by abort(), a fatal signal (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL) or
// std::terminate first writes the log's queued lines (log_write_at_crash), then ends as it would
// have without the log: the action or terminate handler there was before runs.
void log_crash_catch();
// Puts back what was there before, where nobody has replaced it since.
void log_crash_release();
