#include "vision/vision_post.h"

#include "app/critical_box.h"
#include "app/curl_request.h"
#include "app/pause.h"
#include "vision/vision_reply.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>

namespace {
// Shows the box on the GUI thread for requests made elsewhere. Called through Qt's queue by
// name, so that nothing of ours travels with the call.
class BoxRelay : public QObject
{
    Q_OBJECT
public:
    Q_INVOKABLE void show() { critical_note(QString::fromLatin1(kVisionFailureTitle), QString::fromLatin1(kVisionFailureText)); }
};

// The box is built on the GUI thread only; another thread hands it over and goes on.
void failure_box()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        critical_note(QString::fromLatin1(kVisionFailureTitle), QString::fromLatin1(kVisionFailureText));
        return;
    }
    static BoxRelay *relay = [app] {
        auto *r = new BoxRelay();
        r->moveToThread(app->thread());
        return r;
    }();
    QMetaObject::invokeMethod(relay, "show", Qt::QueuedConnection);
}

// Why the request failed, in a few words; empty when it did not.
QString failure(const CurlResult &r, bool stopSeen)
{
    if (r.cancelled)
        return stopSeen ? QStringLiteral("cancelled by a stop.") : QStringLiteral("cancelled, the program is quitting.");
    if (r.overCap)
        return QStringLiteral("the answer passed the size cap of %1 bytes; abandoned.").arg(kVisionMaxReply);
    if (r.code == CURLE_OPERATION_TIMEDOUT)
        return QStringLiteral("no complete answer within the time bound of %1 ms; abandoned.").arg(kVisionTimeoutMs);
    if (r.code != CURLE_OK)
        return QStringLiteral("no answer: %1 (curl error %2).").arg(r.error).arg(int(r.code));
    if (r.status < 200 || r.status > 299)
        return QStringLiteral("the service answered with HTTP status %1.").arg(r.status);
    return QString();
}

// The failure as the operator reads it beside the box. A service that could not be reached (not
// a byte of an answer came) is named as such, in libcurl's fixed words (its own detail, which
// varies from one try to the next, is in the log), so that repeated failures fold into one entry;
// an answer over the cap says that the service answered; the other failures come with the log's
// words.
QString for_operator(const CurlResult &r, const QString &why)
{
    if (r.overCap)
        return QStringLiteral("The vision request failed: the service answered, but its answer was larger than the "
                              "cap of %1 bytes.").arg(kVisionMaxReply);
    if (r.taken == 0 && r.code != CURLE_OK && r.code != CURLE_OPERATION_TIMEDOUT)
        return QStringLiteral("The vision service could not be reached: %1 (curl error %2).")
            .arg(QString::fromUtf8(curl_easy_strerror(r.code))).arg(int(r.code));
    return QStringLiteral("The vision request failed: ") + why;
}
}

QString post(const QString &url, const QByteArray &capture, const QByteArray &templ, const QString &unique,
             VisionOutcome *outcome, const std::function<bool()> &stopped)
{
    CurlRequest request;
    request.url = url.toUtf8();
    // One request per connection; no 100-continue wait and no Accept line of libcurl's own.
    request.headers = {"Content-Type: multipart/form-data; boundary=margin", "Connection: close", "Accept:", "Expect:"};
    request.body = vision_body(capture, templ, unique.toUtf8());
    request.timeoutMs = kVisionTimeoutMs;
    request.cap = kVisionMaxReply;
    bool stopSeen = false;
    const CurlResult r = curl_request(request, [&] {
        if (stopped && stopped())
            stopSeen = true;
        return stopSeen;
    });
    qDebug() << "error: " << int(r.code) << "/" << r.error << "; status" << r.status;
    qDebug() << "finished";
    const QString why = failure(r, stopSeen);
    if (!why.isEmpty())
        qWarning().noquote() << QStringLiteral("vision request: ") + why;
    VisionOutcome ended;
    ended.failed = !why.isEmpty();
    if (ended.failed && !r.cancelled) {
        qDebug() << "throwing error;";
        ended.why = for_operator(r, why);
        failure_box();
    }
    if (outcome)
        *outcome = ended;
    return QString::fromUtf8(r.body);
}

#include "vision_post.moc"
