#pragma once
// The vision service's request body and its reply, as pure functions.
#include <QByteArray>
#include <QString>
#include <QVariantList>

// The multipart/form-data body with the boundary "margin": the parts "unique", "capture"
// (capture.jpg) and "template" (template.jpg), byte for byte as the service expects it.
QByteArray vision_body(const QByteArray &capture, const QByteArray &templ, const QByteArray &unique);

// [result, x, y, angle, quality] from the reply's JSON object: only JSON true is true, a
// missing key or another JSON type gives false or 0, a reply that is no JSON object gives
// [false, 0, 0, 0, 0] and says why in *fault ("unterminated object at byte 41", "a JSON
// array", "an empty answer"); *fault is emptied for an object.
QVariantList vision_result(const QByteArray &reply, QString *fault = nullptr);
