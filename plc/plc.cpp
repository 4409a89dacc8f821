#include "plc/plc.h"

#include "plc/answer_frames.h"
#include "plc/link_handoff.h"
#include "plc/link_priority.h"
#include "plc/reply_check.h"

#include <QDebug>
#include <QScopeGuard>

#include <exception>
#include <optional>

#ifdef Q_OS_UNIX
#include <poll.h>
#endif

// Never destroyed, like the hand-off: the link thread outlives the static destructors.
RequestHook &plc_exchange_hook = *new RequestHook;
RequestHook &plc_written_hook = *new RequestHook;
RequestHook &plc_reopen_hook = *new RequestHook;

namespace {
// A reply's first byte must come within this time of the request's last byte on the wire.
constexpr int kFirstByteMs = 100;
// After its first byte, a reply's CR must come within this time; longer, and it stopped short.
constexpr int kWholeLineMs = 250;
// The platform's line read with a size limit of 1024 takes at most 1023 bytes.
constexpr int kMaxReply = 1023;
// What the port keeps of the line at most: a babbling line must not fill memory.
constexpr qint64 kReadBufferBytes = 4096;
// Before a request that needs it, the line must be quiet this long (the rest of a reply that
// is on its way comes sooner)...
constexpr int kQuietMs = 150;
// ...within this bound past the hold: a line that never goes quiet gets no request.
constexpr int kQuietBoundMs = 1000;
// A wait for a quiet line looks this often whether it is to give the link up to what stops the
// machine.
constexpr int kGiveWayPollMs = 10;

// A request's own time on the wire at 9600 baud, 10 bits a byte, whole milliseconds rounded up.
int wire_ms(qint64 bytes)
{
    return int((bytes * 10 * 1000 + 9599) / 9600);
}

// Under io_mutex: the caller of the exchange under way has given up on it.
bool caller_gone()
{
    return io_served < io_abandoned;
}

// Ends an exchange: hands its result over, and its caller, and only its caller, may go on.
// Whether that caller had given up on it: then nobody takes the result.
bool end_exchange(bool ok, const QByteArray &reply, bool sent, bool yielded, Unanswered unanswered,
                  const PortReopen &reopened)
{
    std::lock_guard<std::mutex> lock(io_mutex);
    const bool unheard = caller_gone();
    io_ok = ok;
    io_sent = sent;
    io_yielded = yielded;
    io_unanswered = unanswered;
    io_reopen = reopened;
    io_reply = reply;
    ++io_served;
    io_done.notify_all();
    return unheard;
}

// Why a port did not open, in the operator's words.
QString open_failure(QSerialPort::SerialPortError code)
{
    switch (code) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("the serial port does not exist: check its name and the cable or adapter");
    case QSerialPort::PermissionError:
        return QStringLiteral("the serial port is in use by another program, or access to it is denied");
    case QSerialPort::OpenError:
        return QStringLiteral("the serial port is already open");
    default:
        return QStringLiteral("the serial port failed (error %1)").arg(int(code));
    }
}

bool given_up()
{
    std::lock_guard<std::mutex> lock(io_mutex);
    return caller_gone();
}

void warn_given_up(const QByteArray &frame)
{
    qWarning() << "not sent, its caller has given up: " << frame;
}

// The terms its caller handed over with the exchange that starts now; none when that caller has
// given up.
std::optional<ExchangeTerms> terms_now()
{
    std::lock_guard<std::mutex> lock(io_mutex);
    if (caller_gone())
        return std::nullopt;
    return io_terms_for == io_served + 1 ? io_terms : ExchangeTerms();
}

// The exchange's frame is about to go out: from here on its caller, should it give up, counts it
// as sent. In one step with the caller's giving up, so that a caller that gives up first knows
// the frame will never go out. False when it has.
bool frame_taken_up()
{
    std::lock_guard<std::mutex> lock(io_mutex);
    if (caller_gone())
        return false;
    io_taken_up = io_served + 1;
    return true;
}
}

Plc::Plc(QObject *parent) : QSerialPort(parent)
{
    setReadBufferSize(kReadBufferBytes);
    heard.start();
    connect(this, &QIODevice::readyRead, this, &Plc::drop_stray);
    // A line that hangs up (the PLC's cable or adapter gone) keeps reporting itself readable
    // and the link thread would spin on it: close it as a silent PLC closes it. Queued, so
    // that an exchange in progress ends first and reports the loss itself.
    connect(this, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError code) {
        if (code == QSerialPort::ResourceError || code == QSerialPort::ReadError)
            QMetaObject::invokeMethod(this, [this] { read_failed(); }, Qt::QueuedConnection);
    });
}

Plc::~Plc() = default;

// Reported first, then the caller is released with the exchange failed.
void Plc::Rw(QByteArray ba)
{
    try {
        _rw(ba);
        return;
    } catch (const std::exception &e) {
        qDebug() << "Caught standard exception: " << e.what();
        emit errorFound(QStringLiteral("Caught standard exception: ")
                        + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qDebug() << "Caught unknown exception";
        emit errorFound(QStringLiteral("Caught unknown exception"));
    }
    end(false, QByteArray(), false);
}

void Plc::end(bool ok, const QByteArray &reply, bool gave_way)
{
    // The Stop's caller gave up while its frame had its turn: a port opened again is said all the
    // same. One that did not open is not: the Stop's next frame tries again and says what it finds.
    if (end_exchange(ok, reply, frame_out, gave_way, unanswered, reopened) && reopened.again)
        emit reopenUnheard(reopened);
}

// The port is used without io_mutex held, so a caller that gives up is never kept waiting.
void Plc::_rw(const QByteArray &ba)
{
    qDebug() << "slot called with: " << ba;
    // Before anything can throw: what Rw hands over then is this exchange's.
    frame_out = false;
    yielded = false;
    unanswered = Unanswered::Unknown;
    reopened = PortReopen();
    plc_exchange_hook(ba);
    const std::optional<ExchangeTerms> taken = terms_now();
    const ExchangeTerms terms = taken.value_or(ExchangeTerms());
    QByteArray reply;
    bool ok = false;
    // A caller that has given up opens nothing either.
    if (!taken) {
        warn_given_up(ba);
    } else if (isOpen() && terms.gives_way()) {
        yielded = true;
    } else {
        // The Stop's frame goes out on the port opened for it at once: a Close queued behind it
        // comes after it.
        if (terms.reopens)
            reopen();
        if (isOpen())
            ok = exchange(ba, reply, terms);
        // A Close asked after the press is done once the frame is out, as asked.
        if (reopened.again && terms.press > 0 && terms.press <= close_presses) {
            qDebug() << "closing port again after the Stop, as asked.";
            close_port(true);
            reopened.closed_after = true;
        }
    }
    end(ok, reply, yielded);
}

bool Plc::exchange(const QByteArray &ba, QByteArray &reply, const ExchangeTerms &terms)
{
    in_exchange = true;
    stray_reported = false;
    const auto done = qScopeGuard([this] {
        in_exchange = false;
        heard.restart();
        // What the exchange left unread is stray too; reading it also keeps a full buffer
        // from stopping the port's reads for good.
        if (isOpen() && bytesAvailable() > 0)
            drop_stray();
    });
    quiet_dropped = 0;
    // A running hold is waited out whatever the exchange before this one brought (late_answer_hold.h).
    if ((needs_quiet || hold.running()) && !wait_quiet(ba, terms))
        return false;
    // Its command said as not run at a press: the frame stays off the wire, and its caller
    // learns why on its own thread.
    if (!last_word::frame_goes_out(terms.frames)) {
        yielded = true;
        return false;
    }
    // Its caller gave up while the port was opened for it or the line settled.
    if (!frame_taken_up()) {
        warn_given_up(ba);
        return false;
    }
    const bool held_back = hold.in_doubt(ba, terms);
    // Bytes of a late or partial earlier reply must never be taken for this one.
    clear(QSerialPort::AllDirections);
    hold.exchange_begins();
    last_dropped.clear();
    QElapsedTimer watch;
    watch.start();
    // From here on the PLC may have the request, whatever becomes of its answer.
    frame_out = true;
    last_sent = ba;
    const qint64 written = send(ba);
    // Said only now: a warning holds no frame back (what stops the machine least of all).
    if (quiet_dropped > 0)
        qWarning() << "line not quiet before the request, dropped: " << quiet_dropped << " bytes";
    qDebug() << "transferred: " << ba;
    qDebug() << "transferred: " << written;
    qDebug() << "cost: " << watch.elapsed();

    QByteArray got = read_frame(ba, watch);
    // A split answer: each next frame asked for in turn, up to the frames the request's answer
    // fills. One that says more follow at the last of them would never end: nothing more is
    // asked, and the reply as it came is not understood. Nor is anything asked for a caller that
    // has given up. What stops the machine waits for none of the frames: a press takes the link
    // between two, and the request is asked again after it (the PLC drops the rest of an answer
    // at any other request). No answer to an ask is no answer to the request.
    const int most = answer_frames(ba);
    for (int frames = 1; !got.isEmpty() && !held_back && frames < most && more_follows(got); ++frames) {
        if (terms.gives_way_between_frames()) {
            yielded = true;
            return false;
        }
        if (given_up())
            break;
        const QByteArray next = next_frame_request();
        clear(QSerialPort::AllDirections);
        send(next);
        const QByteArray frame = read_frame(next, watch);
        got = frame.isEmpty() ? QByteArray() : got + frame;
    }
    if (got.isEmpty()) {
        hold_for_answer();
        // What stops the machine keeps the port for its next try and the read-back after
        // it; a read that gets no answer either closes it.
        if (terms.kind == ExchangeTerms::Kind::Halt) {
            unanswered = Unanswered::Silent;
            return false;
        }
        port_lost();
        return false;
    }
    settle(ba, got);
    if (!take(got, reply))
        return false;
    if (held_back) {
        // Its own answer may still come.
        unanswered = Unanswered::Unsure;
        hold_for_answer();
        return false;
    }
    return true;
}

qint64 Plc::send(const QByteArray &frame)
{
    const qint64 written = write(frame);
    if (plc_written_hook) {
        // A test's pause with the frame on the wire: it must be out, not in Qt's buffer.
        waitForBytesWritten(kFirstByteMs);
        plc_written_hook(frame);
    }
    return written;
}

// The frame that answers `sent`, up to its CR; empty when no byte came within the first-byte
// wait. `watch` runs from the exchange's start.
QByteArray Plc::read_frame(const QByteArray &sent, const QElapsedTimer &watch)
{
    QByteArray got;
    if (waitForReadyRead(kFirstByteMs + wire_ms(sent.size()))) {
        got = read_on(read(kMaxReply));
        qDebug() << "receved: " << got;
        qDebug() << "cost: " << watch.elapsed();
        return got;
    }
    qDebug() << "read with error: " << error();
    qDebug() << "read with error: " << sent;
    got = read(kMaxReply);
    if (!got.isEmpty())
        got = read_on(got);
    qDebug() << "receved: " << got;
    qDebug() << "read with error: " << watch.elapsed();
    return got;
}

// Replies carry no sequence number: a late one is told from the next request's answer only by
// waiting until it has come or cannot come any more, and dropping whatever came before.
// Meanwhile a request gives the link up, unsent, to what stops the machine when its terms say so.
bool Plc::wait_quiet(const QByteArray &ba, const ExchangeTerms &terms)
{
    const QDeadlineTimer bound(hold.left_for(ba, terms) + kQuietBoundMs, Qt::PreciseTimer);
    for (;;) {
        // Emptied every time round: a full buffer would stop the port's reads.
        const QByteArray got = readAll();
        if (!got.isEmpty()) {
            quiet_dropped += got.size();
            dropped(got);
        }
        // Taken anew: bytes dropped may have ended the hold.
        const qint64 left = qMax(hold.left_for(ba, terms), kQuietMs - heard.elapsed());
        if (left <= 0) {
            // Quiet by the clock, and nothing waits on the line either: on a loaded machine this
            // thread may not have run while bytes came.
            if (!waitForReadyRead(0))
                break;
            continue;
        }
        if (terms.gives_way()) {
            yielded = true;
            return false;
        }
        // The link is free for what comes next (a Stop's repeat) at once, not at the bound.
        if (given_up()) {
            warn_given_up(ba);
            return false;
        }
        if (bound.hasExpired()) {
            qWarning() << "line not quiet for " << kQuietMs << " ms within " << kQuietBoundMs
                       << " ms, request not sent: " << ba;
            return false;
        }
        const qint64 slice = qMin(qMin(left, bound.remainingTime()), qint64(kGiveWayPollMs));
        if (!waitForReadyRead(int(slice)) && error() != QSerialPort::TimeoutError) {
            qWarning() << "line error while waiting for quiet, request not sent: " << error();
            return false;
        }
    }
    needs_quiet = false;
    return true;
}

// Reads on until the CR that ends a reply, within a short bound; a reply without it is cut.
QByteArray Plc::read_on(QByteArray got)
{
    const QDeadlineTimer bound(kWholeLineMs);
    while (!got.contains('\r') && got.size() < kMaxReply
           && waitForReadyRead(int(bound.remainingTime())))
        got += read(kMaxReply - got.size());
    const int cr = got.indexOf('\r');
    if (cr >= 0 && cr + 1 < got.size()) {
        qDebug() << "discarded after the reply: " << got.mid(cr + 1);
        dropped(got.mid(cr + 1));
        got.truncate(cr + 1);
    }
    return got;
}

bool Plc::take(const QByteArray &got, QByteArray &reply)
{
    reply = got;
    if (got.endsWith('\r'))
        return true;
    qWarning() << "reply stopped short of its CR, not taken: " << got;
    return false;
}

// Only the PLC's own answer to this request (its positive answer, or its error answer) ends
// the exchange; anything else leaves the line in doubt. A frame with noise inside is taken for
// the answer, garbled: at most its rest is still on its way, and the quiet wait drops it. A
// whole frame that is not the answer (to another command, or of a wrong width: a late answer
// of an earlier exchange), noise, or a reply cut short means that the answer may still come,
// late: the next request is held as after a time-out, unless the answer's start has already
// been seen. (The caller refuses such a reply and says why.)
bool Plc::settle(const QByteArray &request, const QByteArray &reply)
{
    const ReplyCheck check = check_reply(request, reply);
    if (check.kind == ReplyKind::Positive || check.kind == ReplyKind::ErrorAnswer)
        return true;
    if (check.kind != ReplyKind::Cut && !check.wholeFrame && frame_start(reply))
        needs_quiet = true;
    else if (!hold.answer_seen())
        hold_for_answer();
    return false;
}

// An answer may still come: no request before it has come or the hold has run out, and then
// not before the line has been quiet.
void Plc::hold_for_answer()
{
    needs_quiet = true;
    hold.start(last_sent);
}

// Bytes taken off the line and thrown away: the line is in doubt until it has been quiet. Once
// an answer has begun among them, the one a hold waits for has come (the PLC answers in
// order, and only one request is ever outstanding): its rest needs only the quiet.
void Plc::dropped(const QByteArray &bytes)
{
    needs_quiet = true;
    heard.restart();
    const QByteArray seen = last_dropped + bytes;
    last_dropped = seen.right(3);
    if (seen.contains("%01$") || seen.contains("%01!"))
        hold.answer_came();
}

bool Plc::frame_start(const QByteArray &bytes)
{
    return bytes.startsWith("%01$") || bytes.startsWith("%01!");
}

// Nobody waits for these bytes: line noise or the rest of a late reply. Dropped, so that a
// babbling line cannot fill memory, and the next request waits for the line to go quiet.
void Plc::drop_stray()
{
    if (in_exchange)
        return;
    const QByteArray stray = readAll();
    if (stray.isEmpty())
        return;
    dropped(stray);
    if (!stray_reported)
        qWarning() << "bytes outside an exchange, dropped: " << stray.left(64);
    stray_reported = true;
}

// A read that finds nothing although the line said it had bytes is no loss: an exchange may
// have taken them first. The port stopped reading on it, so reading goes on here.
void Plc::read_failed()
{
    if (!isOpen())
        return;
    if (line_gone()) {
        port_lost();
        return;
    }
    clearError();
    drop_stray();
}

bool Plc::line_gone()
{
#ifdef Q_OS_UNIX
    pollfd line{int(handle()), POLLIN, 0};
    return ::poll(&line, 1, 0) < 0 || (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return true;
#endif
}

// No byte at all: the PLC is taken as gone until the port is opened again.
void Plc::port_lost()
{
    const QSerialPort::SerialPortError code = error();
    qDebug() << "read with error: " << code;
    close_port();
    emit errorFound(QStringLiteral("Serial port read error: ") + QString::number(int(code)));
}

void Plc::O(QString c)
{
    qDebug() << "opening port: " << c;
    close_port();
    if (open_port(c))
        return;
    // One message, whole: the screen takes its reason for the header.
    emit errorFound(QStringLiteral("PLC port %1 could not be opened: %2.").arg(c, open_failure(error())));
}

bool Plc::open_port(const QString &name)
{
    setPortName(name);
    setBaudRate(QSerialPort::Baud9600, QSerialPort::AllDirections);
    setParity(QSerialPort::NoParity);
    setStopBits(QSerialPort::OneStop);
    setDataBits(QSerialPort::Data8);
    if (!open(QIODevice::ReadWrite)) {
        qDebug() << "open with error: " << error();
        return false;
    }
    was_open = name;
    needs_quiet = true;
    heard.restart();
    emit portChanged(true, was_open, false);
    return true;
}

void Plc::reopen()
{
    reopened.judged = true;
    reopened.name = was_open;
    if (isOpen())
        return;
    if (was_open.isEmpty()) {
        reopened.why = QStringLiteral("no port has been opened since the program started");
        return;
    }
    qDebug() << "opening port again for the Stop: " << was_open;
    plc_reopen_hook(QByteArray());
    reopened.again = open_port(was_open);
    if (!reopened.again)
        reopened.why = open_failure(error());
}

void Plc::C(int presses)
{
    qDebug() << "closing port.";
    close_presses = presses;
    close_port(true);
}

// Closes an open port and says so; a closed one stays quiet.
void Plc::close_port(bool by_close)
{
    if (isOpen()) {
        close();
        emit portChanged(false, was_open, by_close);
    }
}
