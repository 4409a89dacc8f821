#include "vision/vision_post.h"

#include "app/critical_box.h"
#include "vision/http_post.h"
#include "vision/vision_reply.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QUrl>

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
    const HttpPostResult r = http_post(QUrl(url), {{"Content-Type", "multipart/form-data; boundary=margin"}}, body,
                                       kVisionTimeoutMs, kVisionMaxReply);
    qDebug() << "error: " << r.status << "/" << (r.error.isEmpty() ? QStringLiteral("none") : r.error);
    qDebug() << "finished";
    const bool bad = !r.error.isEmpty() || r.status < 200 || r.status > 299;
    if (r.overdue)
        qWarning().noquote() << QStringLiteral("vision request: no complete answer within the time bound of %1 ms; abandoned.")
                                    .arg(kVisionTimeoutMs);
    else if (r.oversize)
        qWarning().noquote() << QStringLiteral("vision request: the answer passed the size cap of %1 bytes; abandoned.")
                                    .arg(kVisionMaxReply);
    if (bad) {
        qDebug() << "throwing error;";
        failure_box();
    }
    if (failed)
        *failed = bad;
    return QString::fromUtf8(r.body);
}

#include "vision_post.moc"
