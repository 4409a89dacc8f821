// The ten request builders: one frame, one transaction, and only the PLC's positive answer counts.
#include "plc/frames.h"
#include "plc/link_failures.h"
#include "plc/qxplc.h"
#include "plc/reply_check.h"

#include <QDebug>

namespace {
// One transaction that counts only when the PLC gave its positive answer to this very frame;
// `data` is that answer's data, from all its frames. A frame that request_frame() refused is not
// sent.
bool answered(QxPlc *plc, const QByteArray &frame, QByteArray &data)
{
    data.clear();
    QByteArray reply;
    if (frame.isEmpty() || !plc->rw(frame, reply))
        return false;
    const ReplyCheck check = check_reply(frame, reply);
    const bool read = frame.startsWith("%01#R");
    if (check.ok()) {
        if (read)
            read_answered(frame);
        data = check.data;
        return true;
    }
    qWarning() << "reply refused: " << qUtf8Printable(check.what()) << " reply: " << reply
               << " request: " << frame;
    if (check.kind != ReplyKind::ErrorAnswer) {
        note_fault(LinkFault::Garbled, frame);
        return false;
    }
    note_fault(LinkFault::Refused, frame, check.errorCode);
    // A command says its own failure; the refresh's and the screen's reads would say nothing,
    // and would say it every time they read again.
    if (read && !FailureMark::inside() && read_refused_first(frame, check.errorCode)) {
        QString text = fault_text(LinkFault::Refused, frame, check.errorCode) + QLatin1Char('.');
        text[0] = text[0].toUpper();
        emit plc->errorFound(text);
    }
    return false;
}
}

WriteFate QxPlc::fate_of(const std::function<bool()> &write)
{
    const quint64 before = faults_noted();
    if (write())
        return WriteFate::Taken;
    return faults_noted() == before ? WriteFate::NotTaken : fate_of_fault(last_fault());
}

bool QxPlc::read_request(const char *command, const QByteArray &first, const QByteArray &last,
                         QByteArray &data)
{
    return answered(this, request_frame(command, first, last), data);
}

bool QxPlc::write_request(const char *label, const char *command, const QByteArray &first,
                          const QByteArray &last, const QByteArray &data)
{
    qDebug() << label << first << " last: " << last << " data: " << data;
    QByteArray none;
    return answered(this, request_frame(command, first, last, data), none);
}

bool QxPlc::rccr(const QByteArray &first, const QByteArray &last, QByteArray &data)
{
    return read_request("RCCR", first, last, data);
}

bool QxPlc::rccy(const QByteArray &first, const QByteArray &last, QByteArray &data)
{
    return read_request("RCCY", first, last, data);
}

bool QxPlc::rcsr(const QByteArray &first, const QByteArray &last, QByteArray &data)
{
    return read_request("RCSR", first, last, data);
}

bool QxPlc::rcsy(const QByteArray &first, const QByteArray &last, QByteArray &data)
{
    return read_request("RCSY", first, last, data);
}

bool QxPlc::rdd(const QByteArray &first, const QByteArray &last, QByteArray &data)
{
    return read_request("RDD", first, last, data);
}

// The output-word and output-bit writers log with the relay labels, as they always have.
bool QxPlc::wccr(const QByteArray &first, const QByteArray &last, const QByteArray &data)
{
    return write_request("wccr: first: ", "WCCR", first, last, data);
}

bool QxPlc::wccy(const QByteArray &first, const QByteArray &last, const QByteArray &data)
{
    return write_request("wccr: first: ", "WCCY", first, last, data);
}

bool QxPlc::wcsr(const QByteArray &first, const QByteArray &last, const QByteArray &data)
{
    return write_request("wcsr: first: ", "WCSR", first, last, data);
}

bool QxPlc::wcsy(const QByteArray &first, const QByteArray &last, const QByteArray &data)
{
    return write_request("wcsr: first: ", "WCSY", first, last, data);
}

bool QxPlc::wdd(const QByteArray &first, const QByteArray &last, const QByteArray &data)
{
    return write_request("wdd: first: ", "WDD", first, last, data);
}
