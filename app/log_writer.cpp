#include "app/log_writer.h"

#include "app/log_crash.h"
#include "app/log_handler.h"

#include <QFileDevice>
#include <QIODevice>
#include <QTime>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {
// Never destroyed: a thread may still log while the static destructors run.
struct Writer
{
    std::mutex m;                      // guards everything below but `thread`'s own work
    std::condition_variable wake;      // the writer's: lines queued, or its end asked for
    std::condition_variable written_cv;
    // Each line encoded, with its line feed, so that a crash writes it as it is.
    std::deque<QByteArray> lines;
    std::size_t lines_done = 0;        // of `lines`, at their front, written at a crash
    // Taken out of `lines` by the writer; changed only under `m`, written by the writer without it.
    std::deque<QByteArray> batch;
    std::atomic<std::size_t> batch_done{0};   // of `batch`, written (by the writer or at a crash)
    std::atomic<bool> writing{false};  // the writer is inside the write of a line of `batch`
    std::atomic<bool> crashing{false}; // a crash writes: the writer starts no further line
    std::atomic<int> fd{-1};           // the log file's, for a crash; -1 when the log is no file
    quint64 queued = 0;                // lines handed over since the start, lost ones not counted
    quint64 written = 0;               // of those, written or dropped by the writer
    qint64 lost = 0;                   // lines lost since the last note of them
    // The note of those lines up to their number, made when the first went missing: a crash
    // cannot make it.
    QByteArray lost_note_head;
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

QByteArray encoded(const QString &line)
{
    return (line + QLatin1Char('\n')).toLocal8Bit();
}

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

// The rest of the note of lost lines, after their number.
constexpr char kLostNoteTail[] = " log line(s) lost here: the log file was written too slowly to keep up.\n";

// Called with `m` held, for a line that finds no room.
void count_lost(Writer &w)
{
    if (w.lost++ > 0)
        return;
    const QMessageLogContext here(__FILE__, __LINE__, nullptr, "default");
    w.lost_note_head = format_log_line(QtWarningMsg, here, QString(), QTime::currentTime()).toLocal8Bit();
}

// Called with `m` held.
void note_lost(Writer &w)
{
    if (w.lost == 0)
        return;
    w.lines.push_back(w.lost_note_head + QByteArray::number(w.lost) + kLostNoteTail);
    ++w.queued;
    w.lost = 0;
}

// Each line reaches the file before the next is started, so that a crash knows where to go on.
void write_line(QIODevice *device, QFileDevice *file, const QByteArray &line, bool &reported)
{
    const bool ok = device->isOpen() && device->write(line) == line.size() && (!file || file->flush());
    if (!ok)
        report_lost_lines(device, reported);
}

// The writer's thread: everything queued, in batches, until its end is asked for and nothing is
// left.
void write_on(QIODevice *device)
{
    on_writer = true;
    Writer &w = writer();
    QFileDevice *const file = qobject_cast<QFileDevice *>(device);
    bool reported = false;
    std::unique_lock<std::mutex> lock(w.m);
    for (;;) {
        w.wake.wait(lock, [&w] { return !w.lines.empty() || w.ending; });
        if (w.lines.empty())
            return;
        w.batch.swap(w.lines);
        w.batch_done = w.lines_done;
        w.lines_done = 0;
        lock.unlock();
        for (std::size_t i = w.batch_done; i < w.batch.size(); i = w.batch_done) {
            // Either a crash sees this line under way and waits for it, or this sees the crash.
            w.writing = true;
            if (w.crashing) {
                w.writing = false;
                // Held by the crash until it has written the rest of the batch.
                lock.lock();
                lock.unlock();
                continue;
            }
            write_line(device, file, w.batch[i], reported);
            ++w.batch_done;
            w.writing = false;
        }
        lock.lock();
        w.written += w.batch.size();
        w.batch.clear();
        w.written_cv.notify_all();
    }
}

bool wait_written(std::unique_lock<std::mutex> &lock, quint64 upto, int bound_ms)
{
    Writer &w = writer();
    return w.written_cv.wait_for(lock, std::chrono::milliseconds(bound_ms), [&w, upto] { return w.written >= upto; });
}

// Only what a signal handler may call.
void write_all(int fd, const char *data, std::size_t left)
{
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= std::size_t(n);
    }
}

void write_all(int fd, const QByteArray &line)
{
    write_all(fd, line.constData(), std::size_t(line.size()));
}

// The note of lost lines, as note_lost() queues it, with only what a signal handler may call.
void write_lost_note(int fd, const Writer &w)
{
    char digits[24];
    std::size_t at = sizeof digits;
    qint64 n = w.lost;
    do {
        digits[--at] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    write_all(fd, w.lost_note_head);
    write_all(fd, digits + at, sizeof digits - at);
    write_all(fd, kLostNoteTail, sizeof kLostNoteTail - 1);
}

void pause_ms(long ms)
{
    const timespec pause = {0, ms * 1000000};
    ::nanosleep(&pause, nullptr);
}
}

void log_attach(QIODevice *device)
{
    log_detach();
    Writer &w = writer();
    const auto *file = qobject_cast<const QFileDevice *>(device);
    const int fd = file && file->isOpen() ? file->handle() : -1;
    {
        std::lock_guard<std::mutex> lock(w.m);
        w.running = true;
        w.fd = fd;
        w.thread = std::thread(write_on, device);
    }
    if (fd >= 0)
        log_crash_catch();
}

void log_detach()
{
    Writer &w = writer();
    {
        std::lock_guard<std::mutex> lock(w.m);
        if (!w.running)
            return;
        // No line followed them: said last.
        note_lost(w);
        w.ending = true;
    }
    w.wake.notify_all();
    w.thread.join();
    {
        std::lock_guard<std::mutex> lock(w.m);
        // Handed over after the writer's last look: nowhere to go now.
        w.lines.clear();
        w.lines_done = 0;
        w.written = w.queued;
        w.lost = 0;
        w.fd = -1;
        w.running = false;
        w.ending = false;
        w.written_cv.notify_all();
    }
    log_crash_release();
}

void log_write(const QString &line, int wait_ms)
{
    const QByteArray bytes = encoded(line);
    Writer &w = writer();
    std::unique_lock<std::mutex> lock(w.m);
    if (!w.running)
        return;
    const bool must = wait_ms > 0;
    const std::size_t needed = w.lost > 0 ? 2 : 1;
    if (!must && w.lines.size() + needed > std::size_t(log_queue_lines)) {
        count_lost(w);
        return;
    }
    note_lost(w);
    w.lines.push_back(bytes);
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

void log_write_at_crash()
{
    Writer &w = writer();
    const int fd = w.fd;
    if (fd < 0)
        return;
    // The crashing thread itself may hold the lock, and never give it back.
    std::unique_lock<std::mutex> lock(w.m, std::defer_lock);
    for (int tries = 0; !lock.try_lock(); ++tries) {
        if (tries == 200)
            return;
        pause_ms(1);
    }
    // The line the writer is writing goes first, if it comes within a bound (a disk that holds it
    // longer gets it again from here); the writer on a crash of its own is not waited for.
    w.crashing = true;
    for (int tries = 0; w.writing && !on_writer && tries < 500; ++tries)
        pause_ms(1);
    const std::size_t taken = w.batch.size();
    for (std::size_t i = w.batch_done; i < taken; ++i)
        write_all(fd, w.batch[i]);
    w.batch_done = taken;
    for (std::size_t i = w.lines_done; i < w.lines.size(); ++i)
        write_all(fd, w.lines[i]);
    w.lines_done = w.lines.size();
    // Said where they went missing: after the lines that found room.
    if (w.lost > 0) {
        write_lost_note(fd, w);
        w.lost = 0;
    }
    w.crashing = false;
}
