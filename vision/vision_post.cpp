#include "vision/vision_post.h"

#include "app/critical_box.h"
#include "vision/vision_reply.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <memory>

namespace {
const char *const kBoxTitle = "Critical";
const char *const kBoxText = "Unexpected failure.";

// Shows the box on the GUI thread for requests made elsewhere. Called through Qt's queue by
// name, so that nothing of ours travels with the call.
class BoxRelay : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void show() { critical_box(QString::fromLatin1(kBoxTitle), QString::fromLatin1(kBoxText)); }
};

// The box is built on the GUI thread only; another thread hands it over and goes on.
void failure_box()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        critical_box(QString::fromLatin1(kBoxTitle), QString::fromLatin1(kBoxText));
        return;
    }
    static BoxRelay *relay = [app] {
        auto *r = new BoxRelay();
        r->moveToThread(app->thread());
        return r;
    }();
    QMetaObject::invokeMethod(relay, "show", Qt::QueuedConnection);
}
}

QString post(const QString &url, const QByteArray &capture, const QByteArray &templ, const QString &unique,
             bool *failed)
{
    const QByteArray body = vision_body(capture, templ, unique.toUtf8());
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=margin");
    request.setRawHeader("Content-Length", QByteArray::number(body.size()));
    std::unique_ptr<QNetworkReply> reply(manager.post(request, body));

    QEventLoop loop;
    bool overdue = false, oversize = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&] {
        overdue = true;
        reply->abort();
    });
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), [&](qint64 received, qint64 total) {
        if (!oversize && (received > kVisionMaxReply || total > kVisionMaxReply)) {
            oversize = true;
            reply->abort();
        }
    });
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(kVisionTimeoutMs);
    if (!reply->isFinished())
        loop.exec();
    timer.stop();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    qDebug() << "error: " << reply->error() << "/" << reply->errorString();
    qDebug() << "finished";
    const bool bad = reply->error() != QNetworkReply::NoError || status < 200 || status > 299 || overdue || oversize;
    if (overdue)
        qWarning() << "vision request: no answer within" << kVisionTimeoutMs << "ms; abandoned.";
    if (oversize)
        qWarning() << "vision request: reply larger than" << kVisionMaxReply << "bytes; abandoned.";
    if (bad) {
        qDebug() << "throwing error;";
        failure_box();
    }
    if (failed)
        *failed = bad;
    return oversize ? QString() : QString::fromUtf8(reply->readAll());
}

#include "vision_post.moc"
