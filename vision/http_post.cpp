#include "vision/http_post.h"

#include "vision/http_answer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

namespace {
// What the socket may take from the system before the reader has seen it.
constexpr qint64 kReadBuffer = 64 * 1024;

QByteArray request_head(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers, qint64 length)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head = "POST " + target + " HTTP/1.1\r\n";
    head += "Host: " + url.host(QUrl::FullyEncoded).toLatin1();
    if (url.port() != -1)
        head += ':' + QByteArray::number(url.port());
    head += "\r\n";
    for (const auto &h : headers)
        if (qstricmp(h.first.constData(), "Content-Length") != 0)
            head += h.first + ": " + h.second + "\r\n";
    head += "Content-Length: " + QByteArray::number(length) + "\r\n";
    head += "Connection: close\r\n\r\n";
    return head;
}
}

HttpPostResult http_post(const QUrl &url, const QList<QPair<QByteArray, QByteArray>> &headers,
                         const QByteArray &body, int timeoutMs, qint64 cap)
{
    HttpPostResult result;
    HttpAnswer answer(cap);
    QTcpSocket socket;
    socket.setReadBufferSize(kReadBuffer);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);   // a coarse timer may end a 10 s bound half a second early
    QElapsedTimer clock;
    clock.start();
    bool ended = false;

    auto end = [&](const QString &error) {
        if (ended)
            return;
        ended = true;
        if (result.error.isEmpty())
            result.error = error;
        socket.abort();
        loop.quit();
    };
    auto overdue = [&] {
        result.overdue = true;
        end(QStringLiteral("no complete answer within %1 ms").arg(timeoutMs));
    };
    // Reads what has come; the answer's reader and the socket together never hold more than
    // the cap and one read buffer.
    auto drain = [&] {
        while (!ended && socket.bytesAvailable() > 0) {
            result.peakHeld = qMax(result.peakHeld, answer.held() + socket.bytesAvailable());
            const HttpAnswer::State s = answer.take(socket.read(kReadBuffer));
            result.peakHeld = qMax(result.peakHeld, answer.held() + socket.bytesAvailable());
            if (s == HttpAnswer::State::Failed) {
                result.oversize = answer.oversize();
                end(answer.error());
            } else if (s == HttpAnswer::State::Done) {
                end(QString());
            }
        }
        // Behind a stream that never pauses the timer may come late: the bound is checked on every read too.
        if (!ended && clock.elapsed() >= timeoutMs)
            overdue();
    };

    QObject::connect(&timer, &QTimer::timeout, &socket, overdue);
    QObject::connect(&socket, &QTcpSocket::connected, &socket,
                     [&] { socket.write(request_head(url, headers, body.size()) + body); });
    QObject::connect(&socket, &QTcpSocket::readyRead, &socket, drain);
    QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [&] {
        drain();
        if (ended)
            return;
        if (answer.closed() == HttpAnswer::State::Done)
            end(QString());
        else
            end(answer.error());
    });
    QObject::connect(&socket, &QTcpSocket::errorOccurred, &socket, [&](QAbstractSocket::SocketError e) {
        if (e == QAbstractSocket::RemoteHostClosedError)
            return;   // the close is read as the end of the answer above
        end(socket.errorString());
    });

    timer.start(timeoutMs);
    socket.connectToHost(url.host(), quint16(url.port(80)));
    if (!ended)
        loop.exec();
    timer.stop();

    if (answer.state() == HttpAnswer::State::Done) {
        result.status = answer.status();
        result.body = answer.body();
        result.error.clear();
    } else if (answer.status() != 0 && !result.oversize) {
        result.status = answer.status();
    }
    return result;
}
