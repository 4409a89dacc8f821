// The QML surface of QxPlc, walked through its meta-object: every register property, change
// signal and slot with its exact name, type, signature, flags and place.
#include "fixtures/register_names.h"
#include "plc/qxplc.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QTest>

namespace {
// Tells a 16-bit register from a single bit by the form of its name alone: RW0011 has six
// characters and DD00500 starts with DD, while RS010_5 has seven and counts as a bit. The expected
// types and slot sets below all rest on this, so a bit name of six characters would be taken for a
// word.
bool isWord(const QString &name)
{
    return name.size() == 6 || name.startsWith(QLatin1String("DD"));
}

// What one slot must look like in the meta-object: the normalized signature without spaces, the
// return type and the parameter names.
struct Slot
{
    QByteArray signature;
    QByteArray type;
    QList<QByteArray> parameterNames;
};

// Builds the slots expected for the registers, in surface_order(). A word gets five and a bit
// three. slotsInOrder() compares them by position, so the order of the appends is part of what is
// tested.
QList<Slot> expectedRegisterSlots()
{
    QList<Slot> out;
    for (const QString &n : surface_order()) {
        const QByteArray name = n.toLatin1();
        if (isWord(n)) {
            out.append({"set_" + name + "(short)", "bool", {"u16"}});
            out.append({"get_" + name + "()", "short", {}});
            out.append({"update_" + name + "()", "bool", {}});
            out.append({"sync_" + name + "()", "bool", {}});
            out.append({"build_" + name + "()", "void", {}});
        } else {
            // A bit has no sync_ or build_ slot; only words have those.
            out.append({"set_" + name + "(bool)", "bool", {""}});
            out.append({"get_" + name + "()", "bool", {}});
            out.append({"update_" + name + "()", "bool", {}});
        }
    }
    return out;
}
}

// Works on the static meta-object alone, so no QxPlc is constructed and no link or port is needed.
// Expected places are computed from offsets, which makes a moved, added or dropped member fail as
// surely as a renamed one.
class TstPlcSurface : public QObject
{
    Q_OBJECT

    const QMetaObject &mo = QxPlc::staticMetaObject;

private slots:
    void propertiesInOrderWithTheirAccessors()
    {
        const QStringList names = surface_order();
        QCOMPARE(names.size(), 2170);
        // Skips the properties inherited from the base class; indexes into the meta-object are
        // absolute.
        const int first = mo.propertyOffset();
        // The 2170 registers and six more: port_ready before them; busy, travel_min, travel_max,
        // port_name and port_closed_by_close after them.
        QCOMPARE(mo.propertyCount() - first, 2176);
        QCOMPARE(QByteArray(mo.property(first).name()), QByteArray("port_ready"));
        // The last one: whether a command that moves or waits runs on the GUI thread.
        const QMetaProperty busy = mo.property(first + 1 + names.size());
        QCOMPARE(QByteArray(busy.name()), QByteArray("busy"));
        QCOMPARE(QByteArray(busy.typeName()), QByteArray("bool"));
        QVERIFY(busy.isReadable() && !busy.isWritable());
        QCOMPARE(busy.notifySignal().methodSignature(), QByteArray("busyChanged()"));
        // Then where an axis can be sent, for the screen's own check.
        const char *const ends[] = {"travel_min", "travel_max"};
        for (int k = 0; k < 2; ++k) {
            // propertyIndex() is absolute too, so the properties after busy are reached by adding
            // to it, without the offset: travel_min at +1, travel_max at +2.
            const QMetaProperty p = mo.property(busy.propertyIndex() + 1 + k);
            QCOMPARE(QByteArray(p.name()), QByteArray(ends[k]));
            QCOMPARE(QByteArray(p.typeName()), QByteArray("int"));
            // Constant, with no change signal asked for: a QML binding reads these once and is not
            // told of a later change.
            QVERIFY(p.isReadable() && !p.isWritable() && p.isConstant());
        }
        // Then the port the link has open, told with the port state.
        const QMetaProperty port = mo.property(busy.propertyIndex() + 3);
        QCOMPARE(QByteArray(port.name()), QByteArray("port_name"));
        QCOMPARE(QByteArray(port.typeName()), QByteArray("QString"));
        QVERIFY(port.isReadable() && !port.isWritable());
        QCOMPARE(port.notifySignal().methodSignature(), QByteArray("portChanged()"));
        // And whether it was closed last as a Close asked, told with it too.
        const QMetaProperty byClose = mo.property(busy.propertyIndex() + 4);
        QCOMPARE(QByteArray(byClose.name()), QByteArray("port_closed_by_close"));
        QCOMPARE(QByteArray(byClose.typeName()), QByteArray("bool"));
        QVERIFY(byClose.isReadable() && !byClose.isWritable());
        QCOMPARE(byClose.notifySignal().methodSignature(), QByteArray("portChanged()"));
        for (int k = 0; k < names.size(); ++k) {
            // port_ready takes the first place, so register k sits at first + 1 + k: the first
            // register at first + 1, the last at first + 2170, and busy right behind it.
            const QMetaProperty p = mo.property(first + 1 + k);
            const QString &n = names[k];
            QCOMPARE(QString::fromLatin1(p.name()), n);
            QCOMPARE(QByteArray(p.typeName()), QByteArray(isWord(n) ? "short" : "bool"));
            // The register's name goes into the failure message, since the line number alone would
            // not tell which of the 2170 rounds failed.
            QVERIFY2(p.isReadable() && p.isWritable() && p.isScriptable() && p.isDesignable()
                         && p.isStored(), qPrintable(n));
            QVERIFY2(!p.isConstant() && !p.isFinal() && !p.isUser() && !p.isResettable(), qPrintable(n));
            QVERIFY2(p.hasNotifySignal(), qPrintable(n));
            QCOMPARE(p.notifySignal().methodSignature(), (n + "_changed()").toLatin1());
        }
    }

    void changeSignalsComeFirstThenTheLinkSignals()
    {
        const QStringList names = surface_order();
        // The meta-object lists a class's signals before its slots and invokable methods, so the
        // change signals start right at the offset.
        const int first = mo.methodOffset();
        for (int k = 0; k < names.size(); ++k) {
            const QMetaMethod m = mo.method(first + k);
            QCOMPARE(m.methodSignature(), (names[k] + "_changed()").toLatin1());
            QCOMPARE(m.methodType(), QMetaMethod::Signal);
            QCOMPARE(m.access(), QMetaMethod::Public);
            QCOMPARE(QByteArray(m.typeName()), QByteArray("void"));
        }
        // Directly behind the last change signal, at first + 2170. A signal declared between the
        // two groups would fail here.
        QCOMPARE(mo.method(first + names.size()).methodSignature(), QByteArray("Rw(QByteArray)"));
    }

    void slotsInOrder()
    {
        // The start is found by name, so the number of link signals before this one does not
        // matter. From here on each ++k demands that the next slot follows without a gap.
        int k = mo.indexOfMethod("pChanged(bool)");
        // indexOfMethod() gives -1 for an unknown signature; going on from that would compare
        // against the base class's methods from index 0.
        QVERIFY(k >= 0);
        QCOMPARE(mo.method(++k).methodSignature(), QByteArray("is_port_ready()"));
        QStringList fanOut;
        // One slot for each relay word, the RW words first and then the YW words, named in lower
        // case: RW0011 gives rw0011_ready().
        for (const QString &prefix : {QStringLiteral("RW"), QStringLiteral("YW")})
            for (const RegisterName &w : words(prefix))
                fanOut << w.name.toLower() + "_ready()";
        for (const QString &s : fanOut) {
            const QMetaMethod m = mo.method(++k);
            QCOMPARE(m.methodSignature(), s.toLatin1());
            QCOMPARE(m.methodType(), QMetaMethod::Slot);
            QCOMPARE(QByteArray(m.typeName()), QByteArray("void"));
        }
        const QList<Slot> expected = expectedRegisterSlots();
        // 300 and 110 words with five slots each and 1760 bits with three: 1500 + 550 + 5280 =
        // 7330. The registers themselves add up to the 2170 counted above. A name that isWord()
        // put in the wrong group would change this sum.
        QCOMPARE(expected.size(), 300 * 5 + 110 * 5 + 1760 * 3);
        for (const Slot &s : expected) {
            const QMetaMethod m = mo.method(++k);
            QCOMPARE(m.methodSignature(), s.signature);
            QCOMPARE(QByteArray(m.typeName()), s.type);
            QCOMPARE(m.parameterNames(), s.parameterNames);
            QCOMPARE(m.methodType(), QMetaMethod::Slot);
            QCOMPARE(m.access(), QMetaMethod::Public);
        }
    }

    void invokableMethodsInOrder()
    {
        // Signatures must be in normalized form, as indexOfMethod() compares text: no space after
        // a comma, and QString for a const QString &.
        const QList<QPair<const char *, const char *>> methods{
            {"init()", "void"}, {"sync()", "void"}, {"clr()", "void"}, {"update()", "void"},
            {"build()", "void"}, {"build_g()", "void"}, {"start()", "bool"}, {"stop()", "bool"},
            {"clear()", "bool"}, {"reset()", "bool"}, {"wait()", "bool"}, {"movefront(short)", "bool"},
            {"moverear(short)", "bool"}, {"moveleft(short)", "bool"}, {"moveright(short)", "bool"},
            {"clamp_ascend(short)", "bool"}, {"clamp_descend(short)", "bool"}, {"nozzle_ascend(short)", "bool"},
            {"nozzle_descend(short)", "bool"}, {"camerato(short,short)", "bool"}, {"nozzleto(short,short)", "bool"},
            {"pos()", "bool"}, {"pick_from_tray()", "bool"}, {"pick_from_socket()", "bool"},
            {"place_to_tray()", "bool"}, {"place_to_socket()", "bool"}, {"probe_tray_height()", "bool"},
            {"probe_socket_height()", "bool"}, {"probe_home()", "bool"}, {"light(bool)", "bool"},
            {"suction(bool)", "bool"}, {"buzz(bool)", "bool"},
            {"outside_travel(QString,QString,QString,QString,QString)", "QString"}, {"openPort(QString)", "void"},
            {"closePort()", "void"}};
        int last = -1;
        for (const auto &method : methods) {
            const int k = mo.indexOfMethod(method.first);
            // Only the relative order is checked here, so other methods may stand between these. A
            // missing one gives -1, which is never greater than last, not even in the first round,
            // where last is -1 itself.
            QVERIFY2(k > last, method.first);
            // Q_INVOKABLE members report as Method; one declared under a slots section would
            // report as Slot and fail.
            QCOMPARE(mo.method(k).methodType(), QMetaMethod::Method);
            QCOMPARE(QByteArray(mo.method(k).typeName()), QByteArray(method.second));
            last = k;
        }
        // The chains of update() stay out of QML.
        QCOMPARE(mo.indexOfMethod("update_all_DD()"), -1);
    }
};

QTEST_GUILESS_MAIN(TstPlcSurface)
#include "tst_plc_surface.moc"
