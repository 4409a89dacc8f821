#include "plc/line_watch.h"

#include "plc/registers/read_stamps.h"
#include "plc/reply_check.h"

#include <QStringList>

LineAnswer line_answer(const QByteArray &request, const QByteArray &reply)
{
    if (reply.isEmpty())
        return LineAnswer::None;
    switch (check_reply(request, reply).kind) {
    case ReplyKind::Positive:
    case ReplyKind::ErrorAnswer:
        return LineAnswer::Understood;
    case ReplyKind::WrongCheckCode:
        return LineAnswer::WrongCheckCode;
    case ReplyKind::OtherCommand:
        return LineAnswer::OtherCommand;
    case ReplyKind::Cut:
        return LineAnswer::Cut;
    case ReplyKind::Garbage:
        break;
    }
    return LineAnswer::Garbled;
}

void LineWatch::exchanged(LineAnswer answer)
{
    if (answer == LineAnswer::Understood) {
        failing_since = -1;
        seen = 0;
        return;
    }
    qint64 none = -1;
    if (failing_since.compare_exchange_strong(none, steady_ms()))
        seen = int(answer);
    else
        seen |= int(answer);
}

void LineWatch::restart()
{
    failing_since = -1;
    seen = 0;
}

qint64 LineWatch::failing_ms() const
{
    const qint64 t = failing_since;
    return t < 0 ? 0 : qMax<qint64>(1, steady_ms() - t);
}

QString LineWatch::answers() const
{
    const int bits = failing_since < 0 ? 0 : seen.load();
    const std::pair<LineAnswer, const char *> words[] = {
        {LineAnswer::Garbled, "garbled answers"},
        {LineAnswer::Cut, "answers cut short"},
        {LineAnswer::WrongCheckCode, "answers with a wrong check code"},
        {LineAnswer::OtherCommand, "answers to another command"},
    };
    QStringList came;
    for (const auto &[kind, word] : words)
        if (bits & int(kind))
            came << QString::fromLatin1(word);
    if (came.size() < 2)
        return came.join(QString());
    const QString last = came.takeLast();
    return came.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}
