#include "app/log_writer.h"

#include "app/log_handler.h"

#include <QFileDevice>
#include <QIODevice>
#include <QTextStream>
#include <QTime>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

namespace {
// Never destroyed: a thread may still log while the static destructors run.
struct Writer
{
    std::mutex m;                      // guards everything below but `thread`'s own work
    std::condition_variable wake;      // the writer's: lines queued, or its end asked for
    std::condition_variable written_cv;
    std::deque<QString> lines;
    quint64 queued = 0;                // lines handed over since the start, lost ones not counted
    quint64 written = 0;               // of those, written or dropped by the writer
    qint64 lost = 0;                   // lines lost since the last note of them
    bool running = false;
    bool ending = false;
    std::thread thread;
};

Writer &writer()
{
    static Writer *const w = new Writer;
    return *w;
}

thread_local bool on_writer = false;

// Said once on standard error (the log itself cannot say it): a full disk, a file that did not
// open.
void report_lost_lines(const QIODevice *device, bool &reported)
{
    if (reported)
        return;
    reported = true;
    const auto *file = qobject_cast<const QFileDevice *>(device);
    const QString text = QStringLiteral("Log lines are lost: the log file \"%1\" cannot be written (%2).\n")
                             .arg(file ? file->fileName() : QString(), device->errorString());
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

QString lost_note(qint64 count)
{
    const QMessageLogContext here(__FILE__, __LINE__, nullptr, "default");
    return format_log_line(QtWarningMsg, here,
                           QStringLiteral("%1 log line(s) lost here: the log file was written too slowly to keep up.")
                               .arg(count),
                           QTime::currentTime());
}

void write_batch(QTextStream &stream, QIODevice *device, const std::deque<QString> &batch, bool &reported)
{
    if (!device->isOpen()) {
        report_lost_lines(device, reported);
        return;
    }
    for (const QString &line : batch)
        stream << line << '\n';
    stream.flush();
    if (stream.status() != QTextStream::Ok) {
        report_lost_lines(device, reported);
        stream.resetStatus();
    }
}

// The writer's thread: everything queued, in batches, until its end is asked for and nothing is
// left.
void write_on(QIODevice *device)
{
    on_writer = true;
    Writer &w = writer();
    QTextStream stream(device);
    bool reported = false;
    std::unique_lock<std::mutex> lock(w.m);
    for (;;) {
        w.wake.wait(lock, [&w] { return !w.lines.empty() || w.ending; });
        if (w.lines.empty())
            return;
        std::deque<QString> batch;
        batch.swap(w.lines);
        lock.unlock();
        write_batch(stream, device, batch, reported);
        lock.lock();
        w.written += batch.size();
        w.written_cv.notify_all();
    }
}

bool wait_written(std::unique_lock<std::mutex> &lock, quint64 upto, int bound_ms)
{
    Writer &w = writer();
    return w.written_cv.wait_for(lock, std::chrono::milliseconds(bound_ms), [&w, upto] { return w.written >= upto; });
}
}

void log_attach(QIODevice *device)
{
    log_detach();
    Writer &w = writer();
    std::lock_guard<std::mutex> lock(w.m);
    w.running = true;
    w.thread = std::thread(write_on, device);
}

void log_detach()
{
    Writer &w = writer();
    {
        std::lock_guard<std::mutex> lock(w.m);
        if (!w.running)
            return;
        w.ending = true;
    }
    w.wake.notify_all();
    w.thread.join();
    std::lock_guard<std::mutex> lock(w.m);
    // Handed over after the writer's last look: nowhere to go now.
    w.lines.clear();
    w.written = w.queued;
    w.running = false;
    w.ending = false;
    w.written_cv.notify_all();
}

void log_write(const QString &line, int wait_ms)
{
    Writer &w = writer();
    std::unique_lock<std::mutex> lock(w.m);
    if (!w.running)
        return;
    const bool must = wait_ms > 0;
    const std::size_t needed = w.lost > 0 ? 2 : 1;
    if (!must && w.lines.size() + needed > std::size_t(log_queue_lines)) {
        ++w.lost;
        return;
    }
    if (w.lost > 0) {
        w.lines.push_back(lost_note(w.lost));
        ++w.queued;
        w.lost = 0;
    }
    w.lines.push_back(line);
    ++w.queued;
    w.wake.notify_one();
    if (!must)
        return;
    if (on_writer) {
        // The writer cannot wait for itself: said where it can be.
        std::fputs(qPrintable(line + QLatin1Char('\n')), stderr);
        return;
    }
    wait_written(lock, w.queued, wait_ms);
}

bool log_flush(int bound_ms)
{
    Writer &w = writer();
    std::unique_lock<std::mutex> lock(w.m);
    if (!w.running || on_writer)
        return true;
    return wait_written(lock, w.queued, bound_ms);
}
