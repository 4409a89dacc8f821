/*
 * Builds the multipart body that post sends and turns the JSON reply into the five-entry list that
 * QxVision stores. Neither function keeps state, so they can run on any thread.
 */
#include "vision/vision_reply.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray vision_body(const QByteArray &capture, const QByteArray &templ, const QByteArray &unique)
{
    const QByteArray crlf("\r\n");
    const QByteArray dash = QByteArrayLiteral("--margin") + crlf;
    QByteArray body;
    body.reserve(capture.size() + templ.size() + unique.size() + 320);
    body += dash;
    // The second line break makes the empty line that ends a part's headers.
    body += QByteArrayLiteral("Content-Disposition: form-data; name=\"unique\"") + crlf + crlf;
    body += unique + crlf;
    body += dash;
    body += QByteArrayLiteral("Content-Disposition: form-data; name=\"capture\"; filename=\"capture.jpg\"") + crlf;
    body += QByteArrayLiteral("Content-Type: image/jpeg") + crlf + crlf;
    body += capture + crlf;
    body += dash;
    body += QByteArrayLiteral("Content-Disposition: form-data; name=\"template\"; filename=\"template.jpg\"") + crlf;
    body += QByteArrayLiteral("Content-Type: image/jpeg") + crlf + crlf;
    body += templ + crlf;
    // The two trailing dashes mark the end of the whole body.
    body += QByteArrayLiteral("--margin--") + crlf;
    return body;
}

namespace {
QString no_object(const QByteArray &reply, const QJsonDocument &document, const QJsonParseError &error)
{
    // Tested first, because an empty reply is also a parse error and would otherwise be reported
    // as one.
    if (reply.isEmpty())
        return QStringLiteral("an empty answer");
    if (error.error != QJsonParseError::NoError)
        return QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
    return document.isArray() ? QStringLiteral("a JSON array") : QString();
}
}

QVariantList vision_result(const QByteArray &reply, QString *fault)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (fault)
        *fault = no_object(reply, document, error);
    // For an array or unparsable text this is an empty object, so each lookup below falls to its
    // default.
    const QJsonObject o = document.object();
    const QJsonObject offset = o.value(QStringLiteral("offset")).toObject();
    // Numbers in quotes are not converted: {"result":true,"offset":{"x":3.5,"y":-2},"angle":"10"}
    // gives [true, 3.5, -2, 0, 0].
    const auto number = [](const QJsonValue &v) { return v.isDouble() ? v.toDouble() : 0.0; };
    return {o.value(QStringLiteral("result")).toBool(false), number(offset.value(QStringLiteral("x"))),
            number(offset.value(QStringLiteral("y"))), number(o.value(QStringLiteral("angle"))),
            number(o.value(QStringLiteral("quality")))};
}
