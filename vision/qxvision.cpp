/*
 * Keeps the template picture, the size of its box and the last vision answer. register_templ loads
 * the stored template and sets the box to its size, save cuts a new template from the current
 * frame with that box, and calc_until posts frame and template to the service and stores the
 * answer that the getters pick apart. One mutex guards these fields. It is released before a
 * signal goes out, because it is not recursive and a directly connected slot may call a getter.
 */
#include "vision/qxvision.h"

#include "app/critical_box.h"
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/raise_message.h"
#include "app/settings_store.h"
#include "head/stop_flag.h"
#include "vision/eye.h"
#include "vision/jpeg_bytes.h"
#include "vision/template_box.h"
#include "vision/vision_post.h"
#include "vision/vision_reply.h"

#include <QColor>
#include <QDebug>
#include <QFile>
#include <exception>

namespace {
const char *const kUrl = "http://127.0.0.1:9001/scenarios/socket_cell";

// Same slot order as vision_result: match flag, x, y, angle, quality. The getters index into it by
// position, so both lists must keep this order.
QVariantList failed_result()
{
    return {false, 0.0, 0.0, 0.0, 0.0};
}

// Files written for the operator's eyes, never read back; a failed write is passed over.
void write_file(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}
}

QxVision::QxVision(QObject *parent) : QObject(parent), m_result(failed_result()), m_templ(100, 100)
{
    m_templ.fill(QColor(0, 0, 20));
    // The template is the profile's: a switch shows and uses the new profile's, and its box.
    connect(the_meat, &QxMeat::meatChanged, this, [this] {
        register_templ();
        emit widthChanged();
        emit heightChanged();
    });
}

// An index past the end reads as 0.0, which covers the empty list that calc_until leaves after an
// exception.
double QxVision::entry(int index)
{
    std::lock_guard<std::mutex> lock(state);
    return index < m_result.size() ? m_result.at(index).toDouble() : 0.0;
}

double QxVision::get_x() { return entry(1); }
double QxVision::get_y() { return entry(2); }
double QxVision::get_a() { return entry(3); }
double QxVision::get_q() { return entry(4); }

bool QxVision::get_r()
{
    std::lock_guard<std::mutex> lock(state);
    return !m_result.isEmpty() && m_result.at(0).toBool();
}

bool QxVision::failed() { return read(m_failed); }

double QxVision::width() { return read(m_width); }

double QxVision::height() { return read(m_height); }

void QxVision::setWidth(double w) { write(m_width, w); }

void QxVision::setHeight(double h) { write(m_height, h); }

double QxVision::rx() { return read(m_rx); }

double QxVision::ry() { return read(m_ry); }

void QxVision::setRx(double rx) { write(m_rx, rx); }

void QxVision::setRy(double ry) { write(m_ry, ry); }

QVariantList QxVision::result() { return read(m_result); }
QPixmap QxVision::templ() { return read(m_templ); }

void QxVision::register_templ()
{
    // The template now in memory, encoded the same way as a stored one, serves as the default for
    // the lookup, so both cases go through the same decoding below.
    const QString fallback = QString::fromLatin1(jpeg_bytes(templ(), "JPEG").toBase64());
    const QString text = db_get(QStringLiteral("VISION"), QStringLiteral("templ"), fallback);
    const QByteArray bytes = QByteArray::fromBase64(text.toLatin1());
    write_file(QStringLiteral("_templ.JPEG"), bytes);
    QPixmap stored;
    // Bytes that do not decode leave the old template and its box untouched, and tChanged is not
    // emitted.
    if (!stored.loadFromData(bytes, "JPEG"))
        return;
    {
        // Picture and box size change under one lock, since save cuts by this size: a 120 x 80
        // template makes the next cut 120 x 80.
        std::lock_guard<std::mutex> lock(state);
        m_templ = stored;
        m_width = stored.width();
        m_height = stored.height();
    }
    emit tChanged();
}

bool QxVision::save()
{
    qDebug() << "saving template.";
    const QPixmap frame = the_eye->snap();
    // The cut is centred: a 640 x 480 frame with a 100 x 100 box is cut from (270, 190).
    const QPixmap cut = frame.copy(template_box(frame.size(), width(), height()));
    const QByteArray bytes = jpeg_bytes(cut, "JPEG");
    // Checked before anything is written, so a failed encoding leaves the settings entry, the file
    // and m_templ as they were.
    if (bytes.isEmpty()) {
        qCritical().noquote() << QStringLiteral("template not saved: the %1 x %2 cut did not encode as JPEG; the stored template is kept.")
                                     .arg(cut.width()).arg(cut.height());
        return false;
    }
    db_set(QStringLiteral("VISION"), QStringLiteral("templ"), QString::fromLatin1(bytes.toBase64()));
    write_file(QStringLiteral("templ.JPEG"), bytes);
    {
        std::lock_guard<std::mutex> lock(state);
        m_templ = cut;
    }
    emit tChanged();
    return true;
}

void QxVision::close_failure_box()
{
    // The failure box is the program's only note.
    close_critical_notes();
}

QVariantList QxVision::calc()
{
    // A close cuts the request short, as it ends every command.
    return calc_until([] { return closing_flag.load(); });
}

QVariantList QxVision::calc_until(const std::function<bool()> &stopped)
{
    // A second request on a thread already waiting in one (a button pressed twice) would run
    // nested inside the first.
    thread_local bool waiting = false;
    if (waiting) {
        qWarning() << "calc: a vision request is already waiting on this thread; refused.";
        return failed_result();
    }
    waiting = true;
    // Resets the flag on every way out, the exception path included; left set, it would refuse all
    // later requests on this thread.
    struct Clear { bool &flag; ~Clear() { flag = false; } } clear{waiting};
    try {
        const QByteArray capture = jpeg_bytes(the_eye->snap(), "jpg");
        const QByteArray templBytes = jpeg_bytes(templ(), "jpg");
        VisionOutcome outcome;
        // The lock is not held here: post can wait for seconds while delivering this thread's
        // queued calls, and those may read the state.
        const QString ack = post(QString::fromLatin1(kUrl), capture, templBytes, QStringLiteral("id"), &outcome, stopped);
        qDebug() << "ack: " << ack;
        // A failed request counts as a failed match whatever its body says.
        QString fault;
        const QByteArray reply = ack.toUtf8();
        // The body of a failed request is not parsed, so fault stays empty and the warning below
        // is only for requests that succeeded but brought no JSON object.
        const QVariantList r = outcome.failed ? failed_result() : vision_result(reply, &fault);
        if (!fault.isEmpty()) {
            QDebug said = qWarning();
            said.noquote() << QStringLiteral("vision request: the answer is no JSON object (%1), taken as not found; it begins").arg(fault);
            said.quote() << reply.left(64);   // quoted, with its control bytes escaped
        }
        {
            std::lock_guard<std::mutex> lock(state);
            m_result = r;
            m_failed = outcome.failed;
        }
        // The reason is in the log already, with the request's own words.
        if (!outcome.why.isEmpty())
            emit messageRaised(QString::fromLatin1(kVisionFailureText), severity_name(Severity::Error), true, outcome.why);
        emit aChanged();
        emit xChanged();
        emit yChanged();
        emit qChanged();
        emit rChanged();
        return r;
    } catch (const std::exception &e) {
        qDebug() << e.what();
        std::lock_guard<std::mutex> lock(state);
        // The caller gets an empty list here, not the five-entry failed result, and none of the
        // result signals is emitted.
        m_result.clear();
        return QVariantList();
    }
}
