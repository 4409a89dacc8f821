/*
 * Keeps a record per thread of its failed PLC transactions and its messages, and puts a fault and
 * its request frame into words. note_fault stores the text as the fault happens; a FailureMark
 * copies both counters as a command begins and compares them later, so it sees only what came
 * after. The record has no lock, so a mark and the faults it is to see must be on one thread.
 * Refused reads are remembered apart from it, in one set for all threads, filled by
 * read_refused_first and cleared by read_answered.
 */
#include "plc/link_failures.h"

#include "plc/frames.h"
#include "plc/last_word.h"

#include <QSet>

#include <atomic>
#include <mutex>

namespace {
struct Record
{
    // Only counts up, like messages: marks test it for a change, so a reset would make an open
    // mark see a fault that never was.
    quint64 faults = 0;
    quint64 messages = 0;
    int commands = 0;   // marks held
    QString why;        // of the last fault
    QByteArray frame;   // the request of the last fault
    LinkFault last = LinkFault::NotOpen;
};

Record &record()
{
    thread_local Record r;
    return r;
}

// Error answers to reads said outside a command, by registers and code, until read well.
std::mutex refused_mutex;
QSet<QString> refused;
// Changed only under refused_mutex but read without it, so a good read with nothing refused takes
// no lock.
std::atomic<bool> any_refused{false};

struct Family
{
    const char *command;
    const char *prefix;   // of the register names
    int first;            // digits of the first field
    int second;           // of the second (for a bit: its one hexadecimal digit)
    bool bit;
};

// %01#RDD0050000503 has the fields 00500 and 00503 and reads as DD00500 to DD00503; %01#RCSR0020
// has 002 and 0 and reads as RS002_0.
const Family families[] = {
    {"RCCR", "RW", 4, 4, false}, {"WCCR", "RW", 4, 4, false}, {"RCCY", "YW", 4, 4, false},
    {"WCCY", "YW", 4, 4, false}, {"RDD", "DD", 5, 5, false},  {"WDD", "DD", 5, 5, false},
    {"RCSR", "RS", 3, 1, true},  {"WCSR", "RS", 3, 1, true},  {"RCSY", "YS", 3, 1, true},
    {"WCSY", "YS", 3, 1, true},
};

// The slash ends the subject, so read_answered can match by prefix: DD00500/ finds DD00500/61 but
// not DD00500 to DD00503/61.
QString refusal_key(const QByteArray &frame, const QByteArray &errorCode)
{
    return frame_subject(frame) + QLatin1Char('/') + QString::fromLatin1(errorCode);
}
}

QString frame_subject(const QByteArray &frame)
{
    for (const Family &f : families) {
        const QByteArray head = QByteArray("%01#") + f.command;
        // Both fields must be there in full, since mid() would quietly return a shorter text; what
        // follows them is not looked at.
        if (!frame.startsWith(head) || frame.size() < head.size() + f.first + f.second)
            continue;
        const QString first = QString::fromLatin1(frame.mid(head.size(), f.first));
        const QString second = QString::fromLatin1(frame.mid(head.size() + f.first, f.second));
        const QString prefix = QString::fromLatin1(f.prefix);
        if (f.bit)
            return prefix + first + QLatin1Char('_') + second;
        return first == second ? prefix + first : prefix + first + QStringLiteral(" to ") + prefix + second;
    }
    return QString();
}

QString fault_text(LinkFault fault, const QByteArray &frame, const QByteArray &errorCode)
{
    const QString subject = QStringLiteral("the %1 of %2")
                                .arg(is_write_frame(frame) ? QStringLiteral("write") : QStringLiteral("read"),
                                     frame_subject(frame));
    // An answer lost on its way says nothing of whether the PLC took the write.
    const QString taken = is_write_frame(frame) ? QStringLiteral(", so the PLC may have taken it") : QString();
    switch (fault) {
    case LinkFault::NotOpen:
        return QStringLiteral("the port to the PLC is not open");
    case LinkFault::NotSent:
        return QStringLiteral("the line to the PLC was not quiet, so %1 was not sent").arg(subject);
    case LinkFault::Lost:
    case LinkFault::Silent:
        return QStringLiteral("the PLC did not answer %1").arg(subject) + taken;
    case LinkFault::Cut:
        return QStringLiteral("the PLC's answer to %1 was cut short").arg(subject) + taken;
    case LinkFault::Garbled:
        return QStringLiteral("the PLC's answer to %1 was garbled").arg(subject) + taken;
    case LinkFault::Refused:
        return QStringLiteral("the PLC refused %1 (error %2)").arg(subject, QString::fromLatin1(errorCode));
    case LinkFault::Stuck:
        return QStringLiteral("the link did not finish %1 in time").arg(subject) + taken;
    case LinkFault::NoTurn:
        return QStringLiteral("the link to the PLC could not send %1 in time, so it was not sent").arg(subject);
    case LinkFault::Overtaken:
        return QStringLiteral("%1, so %2 was not sent").arg(last_word::overtaken_text(), subject);
    case LinkFault::GaveWay:
        return QStringLiteral("%1 was pressed after it, so %2 was not sent").arg(last_word::latest(), subject);
    case LinkFault::Closing:
        return QStringLiteral("the program is closing, so %1 was not sent").arg(subject);
    // Here an answer did come, so the doubt is turned round: it may belong to an earlier request
    // and proves nothing about this write.
    case LinkFault::Unsure:
        return QStringLiteral("the answer to %1 may have been a late answer to an earlier request").arg(subject)
               + (is_write_frame(frame) ? QStringLiteral(", so the PLC may not have taken it") : QString());
    }
    return QString();
}

QString doubt_text(LinkFault fault)
{
    switch (fault) {
    case LinkFault::Lost:
    case LinkFault::Silent:
        return QStringLiteral("the PLC did not answer");
    case LinkFault::Unsure:
        return QStringLiteral("its answer may have been a late answer to an earlier request");
    case LinkFault::Cut:
        return QStringLiteral("the PLC's answer was cut short");
    case LinkFault::Garbled:
        return QStringLiteral("the PLC's answer was garbled");
    case LinkFault::Stuck:
        return QStringLiteral("the link did not finish the exchange in time");
    default:
        break;
    }
    return QStringLiteral("the PLC's answer did not come through");
}

void note_fault(LinkFault fault, const QByteArray &frame, const QByteArray &errorCode)
{
    Record &r = record();
    ++r.faults;
    r.last = fault;
    r.why = fault_text(fault, frame, errorCode);
    r.frame = frame;
    // The link closes the port and reports that itself.
    if (fault == LinkFault::Lost)
        ++r.messages;
}

void note_said()
{
    ++record().messages;
}

quint64 faults_noted()
{
    return record().faults;
}

LinkFault last_fault()
{
    return record().last;
}

QString last_fault_text()
{
    return record().why;
}

QByteArray last_fault_frame()
{
    return record().frame;
}

// A value outside the enum comes out as InDoubt too: a write counts as not taken only where the
// fault shows it.
WriteFate fate_of_fault(LinkFault fault)
{
    switch (fault) {
    case LinkFault::NotOpen:
    case LinkFault::NotSent:
    case LinkFault::NoTurn:
    case LinkFault::Refused:
    case LinkFault::Overtaken:
    case LinkFault::GaveWay:
    case LinkFault::Closing:
        return WriteFate::NotTaken;
    case LinkFault::Lost:
    case LinkFault::Silent:
    case LinkFault::Cut:
    case LinkFault::Garbled:
    case LinkFault::Stuck:
    case LinkFault::Unsure:
        break;
    }
    return WriteFate::InDoubt;
}

bool read_refused_first(const QByteArray &frame, const QByteArray &errorCode)
{
    // Look-up and insert share one lock, so of two threads meeting the same new refusal only one
    // is told to say it.
    std::lock_guard<std::mutex> lock(refused_mutex);
    const QString key = refusal_key(frame, errorCode);
    if (refused.contains(key))
        return false;
    refused.insert(key);
    any_refused = true;
    return true;
}

void read_answered(const QByteArray &frame)
{
    if (!any_refused)
        return;
    const QString prefix = frame_subject(frame) + QLatin1Char('/');
    std::lock_guard<std::mutex> lock(refused_mutex);
    // One good read clears every error code held for these registers. erase() gives the next
    // position, so the loop must not advance again after it.
    for (auto it = refused.begin(); it != refused.end();)
        it = it->startsWith(prefix) ? refused.erase(it) : std::next(it);
    any_refused = !refused.isEmpty();
}

// Marks may nest: each has its own copy of the counters, and commands goes from 1 to 2 and back,
// so inside() holds until the outermost ends.
FailureMark::FailureMark() : faults(record().faults), messages(record().messages)
{
    ++record().commands;
}

FailureMark::~FailureMark()
{
    // Must run on the thread that made the mark, or another thread's count would fall.
    --record().commands;
}

bool FailureMark::said() const
{
    return record().messages != messages;
}

QString FailureMark::why() const
{
    // With faults at 4 when the mark was taken, one more makes 5 and its text is returned; a text
    // from before the mark is held back.
    return record().faults != faults ? last_fault_text() : QString();
}

bool FailureMark::inside()
{
    return record().commands > 0;
}
