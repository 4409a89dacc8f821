/*
 * Finds the member a step names through Qt's meta-object and calls it. resolve_call picks the
 * object, then the first method that fits by name, argument count and types, and stores the
 * converted arguments in the NamedCall. invoke_call relies on that conversion, since
 * QMetaMethod::invoke matches arguments by type name and does not convert them.
 */
#include "head/named_call.h"

#include "app/globals.h"
#include "head/qxhead.h"
#include "plc/qxplc.h"
#include "vision/qxvision.h"

#include <QDebug>

namespace {
constexpr int kMaxArgs = 10;   // what QMetaMethod::invoke passes

QObject *object_named(const QString &name)
{
    if (name == QLatin1String("plc"))
        return the_plc;
    if (name == QLatin1String("head"))
        return the_head;
    if (name == QLatin1String("vision"))
        return the_vision;
    return nullptr;
}

// The arguments as the member's parameter types; false when one does not convert.
bool converted(const QMetaMethod &method, const QVariantList &args, QVariantList &out)
{
    out.clear();
    for (int i = 0; i < args.size(); ++i) {
        QVariant v = args.at(i);
        if (!v.convert(method.parameterType(i)))
            return false;
        out << v;
    }
    return true;
}
}

bool resolve_call(const QVariantList &step, NamedCall &call, QString &why)
{
    const QString name = step.value(0).toString();
    const int dot = name.indexOf(QLatin1Char('.'));
    // "plc.moveleft" has its dot at 3, giving "plc" and "moveleft". An empty step or a name
    // without a dot gives -1 and a leading dot gives 0; these are refused.
    QObject *const object = dot > 0 ? object_named(name.left(dot)) : nullptr;
    if (!object) {
        why = QStringLiteral("no object of the screen's in \"%1\"").arg(name);
        return false;
    }
    const QByteArray member = name.mid(dot + 1).toLatin1();
    const QVariantList args = step.mid(1);
    const QMetaObject *meta = object->metaObject();
    // More than kMaxArgs arguments skip the loop and end in the refusal below, so the array in
    // invoke_call is not overrun.
    for (int i = 0; i < meta->methodCount() && args.size() <= kMaxArgs; ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.name() != member || method.parameterCount() != args.size()
            || method.access() != QMetaMethod::Public || method.methodType() == QMetaMethod::Signal)
            continue;
        QVariantList typed;
        // Not yet a refusal: an overload with the same name and count may still take these
        // arguments.
        if (!converted(method, args, typed))
            continue;
        call = NamedCall{name, object, method, typed};
        return true;
    }
    why = QStringLiteral("\"%1\" takes no %2 argument(s) as given").arg(name).arg(args.size());
    return false;
}

QVariant invoke_call(const NamedCall &call)
{
    QVariant result;
    QGenericReturnArgument returned;
    if (call.method.returnType() != QMetaType::Void) {
        // A default value of the return type, for invoke to write into; returned only points at
        // it. If the call fails, this default is what the caller gets.
        result = QVariant(call.method.returnType(), nullptr);
        returned = QGenericReturnArgument(call.method.typeName(), result.data());
    }
    QGenericArgument a[kMaxArgs];
    // These hold pointers into call.args, not copies; the direct call ends before they could
    // dangle.
    for (int i = 0; i < call.args.size(); ++i)
        a[i] = QGenericArgument(call.args.at(i).typeName(), call.args.at(i).constData());
    if (!call.method.invoke(call.object, Qt::DirectConnection, returned, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                            a[7], a[8], a[9]))
        qWarning().noquote() << QStringLiteral("command %1 could not be called").arg(call.name);
    return result;
}
