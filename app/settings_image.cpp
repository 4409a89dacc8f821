#include "app/settings_image.h"

#include "app/disk_after.h"
#include "app/fair_mutex.h"
#include "app/globals.h"
#include "app/own_files.h"
#include "app/qxmeat.h"
#include "app/raise_message.h"
#include "app/whole_file.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include <sys/stat.h>

namespace settings_image {
namespace {

// What identifies one state of the file on disk: a save replaces it (a new inode).
struct Stamp
{
    bool exists = false;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 mtime_ns = 0;
    bool operator==(const Stamp &o) const
    {
        return std::tie(exists, inode, size, mtime_ns) == std::tie(o.exists, o.inode, o.size, o.mtime_ns);
    }
};

Stamp stamp_of(const QString &path)
{
    Stamp s;
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return s;
    s.exists = true;
    s.inode = quint64(st.st_ino);
    s.size = qint64(st.st_size);
    s.mtime_ns = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

struct Queued
{
    quint64 hold;   // the DiskAfterFrame whose frames it waits for (until they are out); 0 for none
    Change change;
};

struct Image
{
    // Held while the file is written, until its queue's front is taken off; in the order asked,
    // so that a mark waits for the round under way only, however many follow. (The settings
    // files are written by the rounds alone; the mark's file by the rounds and the mark.)
    FairMutex file;
    bool loaded = false;
    bool writing = false;   // the writer has its file open: the image stands for it meanwhile
    // The disk refused the last write: the settings class keeps that save in its cache of the
    // file, and would write it as the file is next read through it. The image stands for the
    // file until a write is taken: only the writer reads the file meanwhile, as it writes it.
    bool refused = false;
    Stamp stamp;            // the file's, as last read or written here
    QMap<QString, QString> view;
    std::deque<Queued> queue;
};

// Never destroyed: the writer may still save while the static destructors run.
std::mutex &mutex = *new std::mutex;   // guards images; never held across a save
std::map<QString, Image> &images = *new std::map<QString, Image>;

// Rounds are written one at a time: where no writer runs, by whichever thread hands a save over.
// A file is written by one at a time (Image::file): the mark does not wait for other files.
std::mutex &write_mutex = *new std::mutex;
thread_local bool in_write = false;
thread_local bool asked_in_write = false;   // a write asked for meanwhile, left to the one under way

std::mutex &refusing_mutex = *new std::mutex;
QSet<QString> &refusing = *new QSet<QString>;   // files said refused, with no write taken since

void apply(QMap<QString, QString> &view, const Change &c)
{
    if (c.value) {
        view.insert(c.key, *c.value);
        return;
    }
    // As the file removes it: the key, and everything under it.
    if (c.key.isEmpty()) {
        view.clear();
        return;
    }
    const QString under = c.key + QLatin1Char('/');
    view.remove(c.key);
    for (auto it = view.lowerBound(under); it != view.end() && it.key().startsWith(under);)
        it = view.erase(it);
}

// The partial-profile mark's file is the program's own, written whole here in one sync (the
// settings class takes a sync of its lock file first) as lines "key=value"; every other file is
// the settings class's, read and written only through it: one writer each.
bool whole(const QString &path)
{
    return QFileInfo(path).fileName() == QLatin1String(own_files::markFile);
}

// What a file of the program's own holds: lines "key=value", each one ended. No keys when it is
// not there; nothing when it is there but not whole (empty, cut short, garbled) or unreadable.
std::optional<QMap<QString, QString>> read_whole(const QString &path)
{
    QMap<QString, QString> keys;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
        return keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError || !text.endsWith('\n'))
        return std::nullopt;
    text.chop(1);
    for (const QByteArray &line : text.split('\n')) {
        const int equals = line.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        keys.insert(QString::fromUtf8(line.left(equals)), QString::fromUtf8(line.mid(equals + 1)));
    }
    return keys;
}

// A line with commas outside quotes reads as a list: its items come back joined by commas
// ("2, 277" as "2,277"), not as no text at all.
QString text_of(const QVariant &value)
{
    return value.type() == QVariant::StringList ? value.toStringList().join(QLatin1Char(',')) : value.toString();
}

// The image of the file, read anew when the file changed on disk since (not while the writer has
// it open), with what is queued on top. With `mutex` held.
Image &fresh(const QString &path)
{
    Image &img = images[path];
    if (img.loaded && (img.writing || img.refused))
        return img;
    const Stamp now = stamp_of(path);
    if (img.loaded && now == img.stamp)
        return img;
    img.view.clear();
    if (now.exists && whole(path)) {
        img.view = read_whole(path).value_or(QMap<QString, QString>());
    } else if (now.exists) {
        QSettings s(path, QSettings::IniFormat);
        for (const QString &key : s.allKeys())
            img.view.insert(key, text_of(s.value(key)));
    }
    img.stamp = now;
    img.loaded = true;
    for (const Queued &q : img.queue)
        apply(img.view, q.change);
    return img;
}

// A file is said as it goes from saved to refused, in the log and on the screen (through the
// profile object, from any thread); not again while it stays refused, however often it is tried,
// but again once a write of it was taken and a later one is refused. The image keeps the values set.
void said_unsaved(const QString &path, bool written)
{
    {
        std::lock_guard<std::mutex> lock(refusing_mutex);
        if (written) {
            refusing.remove(path);
            return;
        }
        if (refusing.contains(path))
            return;
        refusing.insert(path);
    }
    const QString text = QStringLiteral("Settings could not be saved: ") + path;
    // The files of a round fail on threads of their own: said one at a time.
    static std::mutex &saying = *new std::mutex;
    const std::lock_guard<std::mutex> one(saying);
    qCritical().noquote() << text;
    if (the_meat)
        raise_message(the_meat, text, Severity::Error, Logged::Yes);
}

// Queues the changes with the hold given; false when there were none.
bool queue(const QString &path, std::vector<Change> &changes, quint64 hold)
{
    if (changes.empty())
        return false;
    std::lock_guard<std::mutex> lock(mutex);
    Image &img = fresh(path);
    for (Change &c : changes) {
        apply(img.view, c);
        img.queue.push_back(Queued{hold, std::move(c)});
    }
    return true;
}

// One file's queued changes, written in one sync.
struct Batch
{
    QString path;
    std::vector<Change> changes;
};

// The file as it stands on disk with the changes made, written whole: one sync. One that is not
// whole is written anew. Empty when done, otherwise why not.
QString write_whole(const Batch &batch)
{
    QMap<QString, QString> keys = read_whole(batch.path).value_or(QMap<QString, QString>());
    for (const Change &c : batch.changes)
        apply(keys, c);
    QByteArray text;
    for (auto it = keys.cbegin(); it != keys.cend(); ++it)
        text += it.key().toUtf8() + '=' + it.value().toUtf8() + '\n';
    return write_file_whole(batch.path, text);
}

// Through the settings class. One that fails keeps the changes in its cache of the file and
// writes them at its next use of the file: here, as the same changes are written again.
bool write_settings(const Batch &batch)
{
    QSettings s(batch.path, QSettings::IniFormat);
    for (const Change &c : batch.changes) {
        if (c.value)
            s.setValue(c.key, *c.value);
        else
            s.remove(c.key);
    }
    s.sync();
    return s.status() != QSettings::AccessError;
}

// Whether the batch is on disk. What the disk refused stays queued, owed: the writer tries it
// again by itself.
bool write_batch(const Batch &batch)
{
    const bool written = whole(batch.path) ? write_whole(batch).isEmpty() : write_settings(batch);
    said_unsaved(batch.path, written);
    if (!written)
        DiskAfterFrame::try_again_later([] { write_queued(); });
    return written;
}

}

QString normalised(const QString &key)
{
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == QLatin1Char('/') && (out.isEmpty() || out.endsWith(QLatin1Char('/'))))
            continue;
        out.append(c);
    }
    if (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

QString key_in(const QString &group, const QString &key)
{
    const QString g = normalised(group);
    const QString k = normalised(key);
    if (g.isEmpty())
        return k;
    return k.isEmpty() ? g : g + QLatin1Char('/') + k;
}

std::optional<QString> value(const QString &path, const QString &key)
{
    std::lock_guard<std::mutex> lock(mutex);
    const Image &img = fresh(path);
    const auto it = img.view.constFind(key);
    if (it == img.view.constEnd())
        return std::nullopt;
    return *it;
}

bool there(const QString &path)
{
    // Only a file known to be missing is not there: one that cannot be looked at may be.
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

QStringList keys(const QString &path, const QString &group, bool all)
{
    const QString g = normalised(group);
    const QString under = g.isEmpty() ? QString() : g + QLatin1Char('/');
    QStringList out;
    std::lock_guard<std::mutex> lock(mutex);
    const Image &img = fresh(path);
    for (auto it = img.view.lowerBound(under); it != img.view.constEnd() && it.key().startsWith(under); ++it) {
        const QString rest = it.key().mid(under.size());
        if (all || !rest.contains(QLatin1Char('/')))
            out << rest;
    }
    return out;
}

void change(const QString &path, std::vector<Change> changes)
{
    const quint64 hold = DiskAfterFrame::holding();
    if (!queue(path, changes, hold))
        return;
    DiskAfterFrame::after_frames([] { write_queued(); });
}

QString change_on_disk(const QString &path, std::vector<Change> changes)
{
    Q_ASSERT(whole(path));
    const quint64 own = DiskAfterFrame::holding();
    // Asked where a save is said failed, within a write on this thread, which may hold the file.
    if (in_write)
        return QStringLiteral("it was asked while this thread was writing the settings");
    FairMutex *file = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        file = &images[path].file;
    }
    in_write = true;
    // Let go before what a failure set off is written below, which takes the file again.
    std::unique_lock<FairMutex> one(*file);
    // The file as it stands on disk, with what this action changed in it before and these: what
    // other actions hold waits for their frames, and this action's saves of other files for its.
    Batch batch{path, {}};
    std::size_t front = 0;   // how many at the queue's front go now: nothing before them is left
    std::size_t made = 0;    // where these begin in the queue
    const std::size_t count = changes.size();
    {
        std::lock_guard<std::mutex> lock(mutex);
        Image &img = fresh(path);
        made = img.queue.size();
        for (Change &c : changes) {
            apply(img.view, c);
            img.queue.push_back(Queued{0, std::move(c)});
        }
        for (std::size_t i = 0; i < img.queue.size(); ++i) {
            const Queued &q = img.queue[i];
            const bool goes = i >= made || (own != 0 && q.hold == own);
            if (goes)
                batch.changes.push_back(q.change);
            if (goes && front == i)
                ++front;
        }
        img.writing = true;
    }
    const QString why = write_whole(batch);
    {
        // Those left behind something still queued are written again in their turn, so that the
        // file ends as the image reads, whatever came between. When the disk refused this write,
        // these are dropped and the file read anew, with what was queued before on top: the
        // change they guard does not begin, so nothing of them is owed.
        std::lock_guard<std::mutex> lock(mutex);
        Image &img = images[path];
        if (why.isEmpty()) {
            img.queue.erase(img.queue.begin(), img.queue.begin() + std::ptrdiff_t(front));
            img.refused = false;
        } else {
            const auto these = img.queue.begin() + std::ptrdiff_t(made);
            img.queue.erase(these, these + std::ptrdiff_t(count));
            img.loaded = false;
        }
        img.stamp = stamp_of(path);
        img.writing = false;
    }
    one.unlock();
    in_write = false;
    if (std::exchange(asked_in_write, false))
        write_queued();
    return why;
}

void write_queued()
{
    // A save said failed reaches receivers that may save in turn: the loop below writes theirs.
    if (in_write) {
        asked_in_write = true;
        return;
    }
    std::lock_guard<std::mutex> one(write_mutex);
    in_write = true;
    const auto ready = [](const Image &img) {
        std::vector<Change> out;
        for (const Queued &q : img.queue) {
            if (q.hold != 0 && DiskAfterFrame::still_held(q.hold))
                break;
            out.push_back(q.change);
        }
        return out;
    };
    // Those the disk refused in this call: written again in the next one, with what comes.
    std::set<QString> refused;
    for (bool first = true;; first = false) {
        // What came meanwhile waits for the writer's end while the program closes.
        if (!first && DiskAfterFrame::holds_back())
            break;
        // The files with something to write, taken in the images' order (a mark takes one only);
        // then what each has queued that waits for no frames, from the front: the file gets its
        // changes in the order made.
        std::vector<std::unique_lock<FairMutex>> files;
        {
            std::vector<FairMutex *> to_take;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (auto &entry : images)
                    if (!refused.count(entry.first) && !ready(entry.second).empty())
                        to_take.push_back(&entry.second.file);
            }
            for (FairMutex *file : to_take)
                files.emplace_back(*file);
        }
        // Each file is let go as soon as its own write ends: a mark waits for no other file.
        struct Taken
        {
            Batch batch;
            std::unique_lock<FairMutex> file;
        };
        std::vector<Taken> round;
        {
            std::lock_guard<std::mutex> lock(mutex);
            for (auto &entry : images) {
                Image &img = entry.second;
                const auto held = std::find_if(files.begin(), files.end(),
                                               [&](const std::unique_lock<FairMutex> &f) { return f.mutex() == &img.file; });
                std::vector<Change> changes = held != files.end() ? ready(img) : std::vector<Change>();
                if (changes.empty())
                    continue;
                img.writing = true;
                round.push_back(Taken{Batch{entry.first, std::move(changes)}, std::move(*held)});
            }
        }
        const bool took = !files.empty();
        files.clear();   // those a mark wrote meanwhile
        if (round.empty()) {
            if (took)
                continue;   // look again
            break;
        }
        // What the disk refused stays queued, in front of what came since: the file ends as the
        // image reads once the disk takes it again.
        const auto write_one = [](Taken &taken) {
            const bool written = write_batch(taken.batch);
            {
                std::lock_guard<std::mutex> lock(mutex);
                Image &img = images[taken.batch.path];
                if (written)
                    img.queue.erase(img.queue.begin(), img.queue.begin() + std::ptrdiff_t(taken.batch.changes.size()));
                img.stamp = stamp_of(taken.batch.path);
                img.writing = false;
                img.refused = !written;
            }
            taken.file.unlock();
            return written;
        };
        // The files at once: a round takes one file's syncs, however many files it writes.
        std::vector<char> written(round.size(), 0);
        std::vector<std::future<void>> others;
        for (std::size_t i = 1; i < round.size(); ++i) {
            try {
                others.push_back(std::async(std::launch::async, [&taken = round[i], &ok = written[i], &write_one] {
                    in_write = true;   // what its failure sets off is written by the next round
                    ok = write_one(taken);
                }));
            } catch (const std::system_error &) {
                written[i] = write_one(round[i]);   // no thread to spare: here, after the others
            }
        }
        written[0] = write_one(round.front());
        for (std::future<void> &f : others)
            f.wait();
        for (std::size_t i = 0; i < round.size(); ++i)
            if (!written[i])
                refused.insert(round[i].batch.path);
    }
    in_write = false;
    asked_in_write = false;
}

namespace {
// Said from the closing thread, in the log and in the message list.
void say_closing(const QString &text)
{
    qCritical().noquote() << text;
    if (the_meat)
        raise_message(the_meat, text, Severity::Error, Logged::Yes);
}

QStringList owed_files()
{
    QStringList owed;
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto &entry : images)
        if (!entry.second.queue.empty())
            owed << entry.first;
    return owed;
}
}

bool write_last(int bound_ms)
{
    // On a thread of its own: a disk that takes long over a file holds the close no longer than
    // the bound.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    try {
        std::thread([done] {
            write_queued();
            done->set_value();
        }).detach();
    } catch (const std::system_error &) {
        write_queued();   // no thread to spare: tried here, however long it takes
        done->set_value();
    }
    if (ended.wait_for(std::chrono::milliseconds(bound_ms)) != std::future_status::ready) {
        say_owed();
        return false;
    }
    for (const QString &path : owed_files())
        say_closing(QStringLiteral("Closing: the changes to %1 are not on disk: the disk did not take them, so they "
                                   "are lost.").arg(path));
    return true;
}

void say_owed()
{
    for (const QString &path : owed_files())
        say_closing(QStringLiteral("Closing: the changes to %1 may not be on disk: the disk had not taken them when "
                                   "the program closed.").arg(path));
}

}
