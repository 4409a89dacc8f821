#pragma once
// One HTTP POST over a connection of its own, on the calling thread, held to a time bound and
// to a cap on the answer.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

struct HttpPostResult
{
    int status = 0;          // the answer's status; 0 when none was read
    QByteArray body;
    QString error;           // why the exchange failed; empty when an answer was read whole
    bool overdue = false;    // ended by the time bound
    bool oversize = false;   // ended by the cap
    qint64 peakHeld = 0;     // the most bytes of the answer held at once (socket and reader)
};

// POSTs body to url with these headers (Host, Content-Length and Connection are added) and
// waits in a local event loop, so the calling thread's queued calls go on being delivered. The
// exchange ends, the connection cut, once timeoutMs have passed or the answer passes cap bytes.
HttpPostResult http_post(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                         const QByteArray &body, int timeoutMs, qint64 cap);
