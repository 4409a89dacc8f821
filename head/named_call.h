#pragma once
// The operator's commands as the screen names them: a step ["plc.moveleft", 100] is a member of
// one of the objects the screen sees ("plc", "head", "vision") with its arguments, resolved on
// the screen's thread and called on the command thread.
#include <QMetaMethod>
#include <QString>
#include <QVariant>
#include <QVariantList>

struct NamedCall
{
    QString name;                 // "plc.moveleft", for the log
    QObject *object = nullptr;
    QMetaMethod method;
    QVariantList args;            // already of the member's parameter types
};

// The step as a call; false, with why, when the screen names no such member, or one that does not
// take these arguments.
bool resolve_call(const QVariantList &step, NamedCall &call, QString &why);

// Calls it on the calling thread and returns its result (invalid for a member without one).
QVariant invoke_call(const NamedCall &call);
