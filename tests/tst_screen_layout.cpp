// The operator screen's layout in a real window (the xcb platform on a virtual X display) against
// the simulated PLC, driven with the mouse: no control moves when a text beside it changes, and
// every control of every tab is whole and in reach at every window size the screen takes.
#include "app/globals.h"
#include "app/qxmeat.h"
#include "fixtures/message_rows.h"
#include "fixtures/plc_sim.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/test_env.h"
#include "plc/qxplc.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <functional>
#include <memory>
#include <tuple>

namespace {
constexpr int kWaitMs = 15000;
constexpr qreal kSlack = 0.5;   // layouts place items on fractions of a pixel
const QSize kScreenSize(1280, 800);
const QSize kSmallest(1024, 640);
const QSize kLarge(1600, 1000);
const QString kDash = QStringLiteral("\u2014");

const QStringList kMachineJogs{"machineLeft",   "machineRight",     "machineRear",     "machineFront",
                               "machineClampUp", "machineClampDown", "machineNozzleUp", "machineNozzleDown"};

QString sizeText(const QSize &size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

QString rectText(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool sameRect(const QRectF &a, const QRectF &b)
{
    return qAbs(a.x() - b.x()) <= kSlack && qAbs(a.y() - b.y()) <= kSlack && qAbs(a.width() - b.width()) <= kSlack
           && qAbs(a.height() - b.height()) <= kSlack;
}

bool holds(const QRectF &outer, const QRectF &inner)
{
    return inner.left() >= outer.left() - kSlack && inner.top() >= outer.top() - kSlack
           && inner.right() <= outer.right() + kSlack && inner.bottom() <= outer.bottom() + kSlack;
}

void walk(QQuickItem *item, const std::function<bool(QQuickItem *)> &descend)
{
    for (QQuickItem *child : item->childItems())
        if (descend(child))
            walk(child, descend);
}

// What a message calls an item: its type, objectName and text.
QString describe(const QQuickItem *item)
{
    QString text = QString::fromLatin1(item->metaObject()->className());
    text.remove(QRegularExpression("^QQuick|_QML(TYPE)?_\\d+$"));
    if (!item->objectName().isEmpty())
        text += " \"" + item->objectName() + "\"";
    const QString shown = item->property("text").toString().simplified();
    if (!shown.isEmpty())
        text += " text \"" + shown.left(40) + "\"";
    return text;
}

// The controls an operator works: buttons, check boxes, fields, combo and spin boxes.
bool isControl(const QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextField")
           || item->inherits("QQuickComboBox") || item->inherits("QQuickSpinBox");
}

// The group box an item sits in; null when none.
QQuickItem *groupOf(const QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickGroupBox"))
            return up;
    return nullptr;
}

// The first control an item sits in (its button, its field, or its group box).
const QQuickItem *controlAround(const QQuickItem *item)
{
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->inherits("QQuickControl"))
            return up;
    return nullptr;
}

// A group box's frame as drawn: its background.
QRectF frameOf(QQuickItem *group)
{
    auto *background = group->property("background").value<QQuickItem *>();
    return sceneRect(background ? background : group);
}

// Where the item is seen: its rectangle cut by every clipping ancestor and the window.
QRectF seenRect(const QQuickItem *item)
{
    QRectF seen = sceneRect(item);
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            seen &= sceneRect(up);
    return seen & QRectF(QPointF(0, 0), item->window()->size());
}

// Scrolls the pages the item sits in, both ways, so that as much of it shows as can.
void scrollInto(QQuickItem *item)
{
    for (QQuickItem *up = item->parentItem(); up; up = up->parentItem()) {
        if (!up->inherits("QQuickFlickable"))
            continue;
        const QRectF rect = item->mapRectToItem(up, QRectF(0, 0, item->width(), item->height()));
        for (const auto &axis : {std::make_tuple("contentY", "contentHeight", rect.top(), rect.bottom(), up->height()),
                                 std::make_tuple("contentX", "contentWidth", rect.left(), rect.right(), up->width())}) {
            const auto [position, extent, low, high, room] = axis;
            if (low >= 0 && high <= room)
                continue;
            const qreal most = qMax<qreal>(0, up->property(extent).toReal() - room);
            const qreal now = up->property(position).toReal();
            up->setProperty(position, qBound<qreal>(0, low < 0 ? now + low : now + high - room, most));
        }
    }
}
}

class TstScreenLayout : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<PlcSim> sim;
    std::unique_ptr<ScreenApp> screen;
    QQuickWindow *window = nullptr;

    QQuickItem *item(const QString &name) const { return screenItem(window, name); }

    // An item by its objectName, shown or not (a field of another tab).
    QQuickItem *anyItem(const QString &name) const
    {
        QQuickItem *found = nullptr;
        walk(window->contentItem(), [&](QQuickItem *one) {
            if (!found && one->objectName() == name)
                found = one;
            return !found;
        });
        return found;
    }

    QQuickItem *tabButton(int index) const
    {
        QQuickItem *button = nullptr;
        QMetaObject::invokeMethod(item("tabs"), "itemAt", Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, index));
        return button;
    }

    int tabCount() const { return item("tabs")->property("count").toInt(); }

    // The window laid out and drawn as it is now.
    void settle() { window->grabWindow(); }

    bool resizeTo(const QSize &size)
    {
        window->resize(size);
        // The window's size comes first, its content's with the next resize event.
        if (!QTest::qWaitFor([&] {
                return window->size() == size && window->contentItem()->size() == QSizeF(size);
            }, kWaitMs))
            return false;
        settle();
        return true;
    }

    // Shown with a click on its tab, as the operator shows it.
    bool showTab(int index)
    {
        if (!clickOn(window, tabButton(index)))
            return false;
        if (!QTest::qWaitFor([&] { return item("tabs")->property("currentIndex").toInt() == index; }, kWaitMs))
            return false;
        settle();
        return true;
    }

    // The page the tab shows: the visible TabPage of the page stack.
    QQuickItem *shownPage() const
    {
        QQuickItem *page = nullptr;
        walk(window->contentItem(), [&](QQuickItem *one) {
            if (!one->isVisible() || page)
                return false;
            if (one->inherits("QQuickScrollView") && one->parentItem()->inherits("QQuickStackLayout")) {
                page = one;
                return false;
            }
            return true;
        });
        return page;
    }

    QString snapshot(const QString &name)
    {
        const QDir dir(KR71_SCREENS_DIR);
        dir.mkpath(".");
        const QString file = dir.filePath(name + ".png");
        window->grabWindow().save(file);
        return file;
    }

    QString fieldText(const QString &name) const { return anyItem(name)->property("text").toString(); }

    void setField(const QString &name, const QString &text)
    {
        QQuickItem *field = anyItem(name);
        QVERIFY2(field, qPrintable(name));
        field->setProperty("text", text);
        QCOMPARE(field->property("text").toString(), text);
    }

    void openThePort()
    {
        if (the_plc->is_port_ready())
            return;
        setField("portField", sim->port());
        QVERIFY(clickOn(window, "openButton"));
        QTRY_VERIFY_WITH_TIMEOUT(the_plc->is_port_ready(), kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(fieldText("machineX") != kDash, kWaitMs);
    }

    // The machine as after start-up: the head at home, nothing moving; the sites' last results
    // and counters differ from site to site, B2's as wide as they come.
    void machineAtHome()
    {
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506", "RS010_0", "RS010_5"})
            QVERIFY(sim->set(name, 0));
        for (int i = 0; i < 32; ++i)   // eight counters per site, A1's first
            QVERIFY(sim->set(QStringLiteral("DD%1").arg(12070 + i), i < 8 ? i : i < 24 ? 100 * i : 32767 - i));
        QVERIFY(sim->set("DD12066", 32767));
        QVERIFY(sim->set("DD12067", 32767));
        // Programmed and failed in A1, partly passed in A2, nothing programmed in B1, passed in B2.
        const int statuses[] = {0x0F00, 0x3F00, 0x0000, 0xFF00};
        for (int site = 0; site < 4; ++site)
            QVERIFY(sim->set(QStringLiteral("RW%1").arg(21 + site, 4, 10, QChar('0')), statuses[site]));
        // The program writes the sites' status words itself: read them in as the PLC holds them.
        QVERIFY(the_plc->pos() && the_plc->update_DD00506() && the_plc->update_RW0010() && the_plc->update_RW0021()
                && the_plc->update_RW0022() && the_plc->update_RW0023() && the_plc->update_RW0024());
        QTRY_COMPARE_WITH_TIMEOUT(fieldText("machineX"), QString("0"), kWaitMs);
    }

    // The head away from the travel's ends: no jog note shows.
    void machineAwayFromTheEnds()
    {
        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506"})
            QVERIFY(sim->set(name, 1000));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506());
        QTRY_COMPARE_WITH_TIMEOUT(fieldText("machineX"), QString("1000"), kWaitMs);
    }

    QMap<QString, QRectF> rectsOf(const QStringList &names) const
    {
        QMap<QString, QRectF> rects;
        for (const QString &name : names)
            if (QQuickItem *one = item(name))
                rects[name] = sceneRect(one);
        return rects;
    }

    static QStringList moved(const QMap<QString, QRectF> &before, const QMap<QString, QRectF> &after)
    {
        QStringList found;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!sameRect(it.value(), after.value(it.key())))
                found << QStringLiteral("%1 %2 -> %3").arg(it.key(), rectText(it.value()), rectText(after.value(it.key())));
        return found;
    }

    // Where each control of the page stands, and what a message calls it.
    QMap<QQuickItem *, QRectF> controlsOf(QQuickItem *page, QMap<QQuickItem *, QString> &names)
    {
        settle();
        QMap<QQuickItem *, QRectF> rects;
        walk(page, [&](QQuickItem *one) {
            if (!one->isVisible())
                return false;
            if (isControl(one)) {
                rects[one] = sceneRect(one);
                names[one] = describe(one);
            }
            return !isControl(one);
        });
        return rects;
    }

    static QStringList movedControls(const QMap<QQuickItem *, QRectF> &before, const QMap<QQuickItem *, QRectF> &after,
                                     const QMap<QQuickItem *, QString> &names)
    {
        QStringList found;
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!sameRect(it.value(), after.value(it.key())))
                found << QStringLiteral("%1 %2 -> %3").arg(names[it.key()], rectText(it.value()),
                                                          rectText(after.value(it.key())));
        return found;
    }

    // The Camera tab, whose state the tests set as the camera would.
    QQuickItem *cameraTab() const
    {
        for (QQuickItem *up = anyItem("cameraState"); up; up = up->parentItem())
            if (up->property("cameraState").isValid())
                return up;
        return nullptr;
    }

    // Every control of the shown page, scrolled into view, lies whole in the window and inside
    // its group's frame; every text of a group lies inside the group's frame.
    QStringList faultsOfPage(const QString &where)
    {
        QStringList faults;
        QQuickItem *page = shownPage();
        if (!page)
            return {where + ": no page shown"};
        QList<QQuickItem *> controls, texts;
        walk(page, [&](QQuickItem *one) {
            if (!one->isVisible() || one->opacity() < 0.01)
                return false;
            if (isControl(one))
                controls << one;
            else if (one->inherits("QQuickText") && !one->property("text").toString().trimmed().isEmpty()
                     && controlAround(one) && controlAround(one)->inherits("QQuickGroupBox")
                     && controlAround(one)->property("label").value<QQuickItem *>() != one)
                texts << one;
            return !isControl(one);
        });
        for (QQuickItem *control : qAsConst(controls)) {
            scrollInto(control);
            settle();
            const QRectF whole = sceneRect(control);
            if (!sameRect(seenRect(control), whole))
                faults << QStringLiteral("%1: %2 of %3 in sight").arg(describe(control), rectText(seenRect(control)), rectText(whole));
            if (QQuickItem *group = groupOf(control); group && !holds(frameOf(group), whole))
                faults << QStringLiteral("%1 %2 leaves its group \"%3\" %4").arg(describe(control), rectText(whole),
                                                                                group->property("title").toString(),
                                                                                rectText(frameOf(group)));
        }
        for (QQuickItem *text : qAsConst(texts)) {
            QQuickItem *group = groupOf(text);
            const QRectF drawn = text->mapRectToScene(
                QRectF(0, 0, qMin(text->width(), text->property("contentWidth").toReal()), text->height()));
            if (group && !holds(frameOf(group), drawn))
                faults << QStringLiteral("%1 %2 spills over its group \"%3\" %4").arg(describe(text), rectText(drawn),
                                                                                     group->property("title").toString(),
                                                                                     rectText(frameOf(group)));
        }
        for (QString &fault : faults)
            fault.prepend(where + ": ");
        return faults;
    }

    // The operator's two window sizes, the smallest and the usual one, as rows.
    static void operatorsSizes()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1024 x 640") << kSmallest;
        QTest::newRow("1280 x 800") << kScreenSize;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        // The link's debug lines would crowd out what a failure says.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        dirs = std::make_unique<TestDirs>();
        sim = std::make_unique<PlcSim>(QStringList{"--move-ms", "20"});
        QVERIFY(sim->isReady());
        screen = std::make_unique<ScreenApp>();
        window = screen->window();
        QVERIFY(window);
        window->resize(kScreenSize);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), kScreenSize, kWaitMs);
        settle();
    }

    // The job box's field and Set stay where they are when the values beside them are read:
    // a click aimed just after Open lands on them. Taken before the port opens (every value a
    // dash) and once the refresh has brought the numbers.
    void jobBoxKeepsItsColumnsWhenValuesAreRead()
    {
        QVERIFY(!the_plc->is_port_ready());
        QVERIFY(showTab(0));
        const QStringList names{"jobQuantity", "setJobQuantity"};
        QCOMPARE(fieldText("totalPass"), kDash);
        const QMap<QString, QRectF> before = rectsOf(names);
        snapshot("layout-production-closed");
        openThePort();
        machineAtHome();
        QTRY_VERIFY_WITH_TIMEOUT(fieldText("totalPass") != kDash && fieldText("jobCount") != kDash, kWaitMs);
        settle();
        snapshot("layout-production-read");
        const QStringList shifted = moved(before, rectsOf(names));
        QVERIFY2(shifted.isEmpty(), qPrintable(shifted.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The four site boxes lay out their columns alike: each socket's result stands at the same
    // place in its box.
    void siteBoxesShareTheirColumns()
    {
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(showTab(0));
        machineAtHome();
        QTRY_COMPARE_WITH_TIMEOUT(fieldText("siteResult_B2_S4"), QString("pass"), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(fieldText("siteResult_A1_S4"), QString("fail"), kWaitMs);
        QStringList faults;
        for (const QSize &size : {kSmallest, kScreenSize}) {
            QVERIFY(resizeTo(size));
            for (int socket = 1; socket <= 4; ++socket) {
                QList<qreal> offsets;
                for (const char *site : {"A1", "A2", "B1", "B2"}) {
                    QQuickItem *result = item(QStringLiteral("siteResult_%1_S%2").arg(site).arg(socket));
                    QVERIFY(result);
                    offsets << sceneRect(result).x() - frameOf(groupOf(result)).x();
                }
                const auto [least, most] = std::minmax_element(offsets.begin(), offsets.end());
                if (*most - *least > kSlack)
                    faults << QStringLiteral("%1, S%2: results at %3 px into their boxes")
                                      .arg(sizeText(size)).arg(socket)
                                      .arg(QStringList{QString::number(offsets[0]), QString::number(offsets[1]),
                                                       QString::number(offsets[2]), QString::number(offsets[3])}
                                               .join(", "));
            }
        }
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

    // The operator's clicks on the Manual tab, each at the spot where its button stood when the
    // tab was first shown: every click reaches that button's axis (or, for a refused jog,
    // nothing at all), and no jog button moves while the refusals beside them change.
    void jogButtonsStayUnderThePointer_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280 x 800") << kScreenSize;
        QTest::newRow("1600 x 1000") << kLarge;
    }

    void jogButtonsStayUnderThePointer()
    {
        QFETCH(QSize, size);
        QVERIFY(the_plc->is_port_ready());
        QVERIFY(resizeTo(size));
        QVERIFY(showTab(1));
        machineAtHome();
        QVERIFY(sim->set("DD00500", 100));
        QVERIFY(the_plc->pos());
        QTRY_COMPARE_WITH_TIMEOUT(fieldText("machineX"), QString("100"), kWaitMs);
        setField("machineStep", "100");
        QQuickItem *first = item("machineLeft");
        scrollInto(first);
        settle();
        const QMap<QString, QRectF> start = rectsOf(kMachineJogs);
        QMap<QString, QPoint> spots;
        for (auto it = start.begin(); it != start.end(); ++it)
            spots[it.key()] = it.value().center().toPoint();

        // The button clicked, and the register its jog writes; none for a refused jog.
        const QList<QPair<QString, QString>> clicks{{"machineFront", "DD00502"},     {"machineNozzleDown", "DD00506"},
                                                    {"machineNozzleUp", "DD00506"},  {"machineNozzleUp", ""},
                                                    {"machineRear", "DD00502"},      {"machineRear", ""},
                                                    {"machineFront", "DD00502"}};
        QStringList faults;
        for (const auto &click : clicks) {
            QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_busy(), kWaitMs);
            settle();
            const QMap<QString, QRectF> before = rectsOf(kMachineJogs);
            const bool refused = !item(click.first)->isEnabled();
            if (refused != click.second.isEmpty()) {
                faults << QStringLiteral("%1 is %2 after the clicks before").arg(click.first, refused ? "refused" : "accepted");
                break;
            }
            sim->clearRequests();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, spots[click.first]);
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, spots[click.first]);
            QStringList written;
            const auto writes = [&] {
                written.clear();
                for (const QString &frame : sim->requests()) {
                    const QRegularExpressionMatch m = QRegularExpression("#WDD(\\d{5})").match(frame);
                    if (m.hasMatch())
                        written << "DD" + m.captured(1);
                }
                return written;
            };
            if (refused) {
                // A jog runs from a queued call once the click is handled: a wrong button's
                // would have written by the time the queue is empty.
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
                QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_busy(), kWaitMs);
                if (!writes().isEmpty())
                    faults << QStringLiteral("the click on refused %1 wrote %2").arg(click.first, written.join(", "));
            } else {
                (void)QTest::qWaitFor([&] { return !writes().isEmpty(); }, 5000);
                QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_busy(), kWaitMs);
                if (writes() != QStringList{click.second})
                    faults << QStringLiteral("the click on %1 wrote %2, not %3").arg(click.first, written.join(", "), click.second);
            }
            settle();
            const QMap<QString, QRectF> after = rectsOf(kMachineJogs);
            if (refused)
                for (const QString &name : kMachineJogs)
                    qInfo().noquote() << "refused" << click.first << "-" << name << "before" << rectText(before[name])
                                      << "after" << rectText(after[name]);
            for (const QString &shift : moved(start, after))
                faults << QStringLiteral("after %1 %2: %3").arg(refused ? "refused" : "accepted", click.first, shift);
        }
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The jogs' notes too long for their line wrap onto more lines: every note shows, the jog
    // buttons above them stay where they were, and the group below makes room for them.
    void aLongNoteWrapsUnderTheJogs()
    {
        openThePort();
        QVERIFY(resizeTo(kSmallest));
        QVERIFY(showTab(1));
        machineAtHome();
        machineAwayFromTheEnds();
        setField("machineStep", "100");
        QQuickItem *note = item("machineJogNote");
        QVERIFY(note);
        QTRY_COMPARE_WITH_TIMEOUT(note->property("text").toString(), QString(), kWaitMs);
        scrollInto(item("machineLeft"));
        settle();
        const QMap<QString, QRectF> before = rectsOf(kMachineJogs);

        machineAtHome();
        const QString last = "Nozzle up (\u2212): the nozzle would go to -100";
        QTRY_VERIFY_WITH_TIMEOUT(note->property("text").toString().contains(last), kWaitMs);
        settle();
        QQuickItem *line = note->childItems().value(0);
        QVERIFY(line);
        snapshot("layout-note-wrapped");
        QStringList faults;
        const QString shown = line->property("text").toString();
        if (!shown.contains(last) || !shown.contains("Right (\u2212X)") || line->property("truncated").toBool())
            faults << "not whole: " + shown;
        if (line->property("lineCount").toInt() < 2)
            faults << QStringLiteral("on %1 line at %2").arg(line->property("lineCount").toInt()).arg(sizeText(kSmallest));
        faults += moved(before, rectsOf(kMachineJogs));
        const QRectF lines = line->mapRectToScene(QRectF(0, 0, line->width(), line->property("contentHeight").toReal()));
        const QRectF below = frameOf(item("machinePoint"));
        if (lines.bottom() > below.top())
            faults << QStringLiteral("its lines %1 reach into the group below %2").arg(rectText(lines), rectText(below));
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Every control of every tab is whole and in reach, inside its group's frame, at the sizes
    // the window takes, with the head at home and with steps whose refusals are long.
    void everyControlIsWholeAndInReach_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        for (const QSize &size : {kSmallest, QSize(1152, 720), kScreenSize, kLarge}) {
            QTest::newRow(qPrintable(sizeText(size) + ", head at home")) << size << QString() << QString();
            QTest::newRow(qPrintable(sizeText(size) + ", step 32700 counts")) << size << "machineStep" << "32700";
            QTest::newRow(qPrintable(sizeText(size) + ", step 1300 user units")) << size << "headStep" << "1300";
        }
    }

    void everyControlIsWholeAndInReach()
    {
        QFETCH(QSize, size);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QVERIFY(the_plc->is_port_ready());
        machineAtHome();
        QTRY_VERIFY_WITH_TIMEOUT(fieldText("totalPass") != kDash, kWaitMs);
        setField("machineStep", "100");
        setField("headStep", "1.00");
        if (!field.isEmpty())
            setField(field, text);
        QVERIFY(resizeTo(size));
        QStringList faults;
        for (int i = 0; i < tabCount(); ++i) {
            QVERIFY(showTab(i));
            const QString tab = tabButton(i)->property("text").toString();
            faults += faultsOfPage(tab);
            const QString name = QStringLiteral("layout-%1-%2x%3%4").arg(i).arg(size.width()).arg(size.height())
                                     .arg(field.isEmpty() ? QString() : "-" + field);
            if (i == 1) {   // scrolled to the jogs in user units
                scrollInto(anyItem("headJog"));
                settle();
                snapshot(name + "-units");
            }
            if (i == 1 || field.isEmpty()) {
                if (QQuickItem *page = shownPage())
                    page->property("contentItem").value<QQuickItem *>()->setProperty("contentY", 0);
                settle();
                snapshot(name);
            }
        }
        setField("machineStep", "100");
        setField("headStep", "1.00");
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The values a field takes show while the operator points at it and types into it, where
    // they cover no other text of the page; when the page scrolls the field out of sight they
    // are never left drawn outside the page (over the header).
    void aFieldsRangeCoversNothing_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("field");
        QTest::newRow("job quantity") << 0 << "jobQuantity";
        QTest::newRow("X, Y step") << 1 << "headStep";
        QTest::newRow("clamp step") << 1 << "clampStep";
    }

    void aFieldsRangeCoversNothing()
    {
        QFETCH(int, tab);
        QFETCH(QString, field);
        openThePort();
        QVERIFY(resizeTo(kSmallest));
        QVERIFY(showTab(tab));
        QQuickItem *box = anyItem(field);
        QVERIFY(box);
        const QString range = QStringLiteral("%1 to %2").arg(box->property("lowest").toString(),
                                                             box->property("highest").toString());
        QQuickItem *input = textInputOf(box);
        QVERIFY(input && clickOn(window, input));
        QTRY_VERIFY(input->hasActiveFocus());
        // Shown texts holding the range, wherever they are drawn (the overlay included).
        const auto rangeTexts = [&] {
            QList<QQuickItem *> found;
            // The tool tips show in the window's overlay, beside the content.
            QQuickItem *root = window->contentItem()->parentItem();
            walk(root ? root : window->contentItem(), [&](QQuickItem *one) {
                if (!one->isVisible() || one->opacity() < 0.01)
                    return false;
                if (one->inherits("QQuickText") && one->property("text").toString().contains(range))
                    found << one;
                return true;
            });
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!rangeTexts().isEmpty(), kWaitMs);
        settle();
        snapshot("layout-range-" + field);
        QStringList faults;
        QQuickItem *page = shownPage();
        QVERIFY(page);
        for (QQuickItem *shown : rangeTexts()) {
            const QRectF drawn = seenRect(shown);
            walk(page, [&](QQuickItem *other) {
                if (!other->isVisible() || other->opacity() < 0.01)
                    return false;
                if (other != shown && other->inherits("QQuickText") && !other->property("text").toString().trimmed().isEmpty()) {
                    const QRectF its = other->mapRectToScene(QRectF(
                        0, 0, qMin(other->width(), other->property("contentWidth").toReal()), other->height()));
                    if (drawn.intersects(its & seenRect(other)))
                        faults << QStringLiteral("\"%1\" %2 covers %3 %4").arg(shown->property("text").toString(),
                                                                              rectText(drawn), describe(other), rectText(its));
                }
                return true;
            });
        }
        // The page scrolled so that the field lies out of sight, the field still being typed in.
        auto *flick = page->property("contentItem").value<QQuickItem *>();
        const qreal most = qMax<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
        for (const qreal y : {qreal(0), most}) {
            flick->setProperty("contentY", y);
            settle();
            if (seenRect(input).isEmpty())
                break;
        }
        QVERIFY2(seenRect(input).isEmpty(), "the page cannot scroll the field out of sight");
        QVERIFY(input->hasActiveFocus());
        const QRectF pageSeen = seenRect(page);
        for (QQuickItem *shown : rangeTexts())
            if (!seenRect(shown).isEmpty() && !holds(pageSeen, seenRect(shown)))
                faults << QStringLiteral("\"%1\" left drawn at %2, outside the page %3")
                              .arg(shown->property("text").toString(), rectText(seenRect(shown)), rectText(pageSeen));
        snapshot("layout-range-scrolled-" + field);
        flick->setProperty("contentY", 0);
        QVERIFY(clickOn(window, tabButton(tab)));   // the field lets go of the focus
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Every button of every tab stands in the same place whether or not a notice shows: the
    // Production tab's line on values not current (here: a line that does not answer), the
    // Camera tab's reason for a box too large, the I/O tab's refusal of a word, the jogs'
    // reason for an empty step. Each page is looked at from its top.
    void buttonsStayWhetherOrNotANoticeShows_data() { operatorsSizes(); }

    void buttonsStayWhetherOrNotANoticeShows()
    {
        QFETCH(QSize, size);
        openThePort();
        machineAtHome();
        machineAwayFromTheEnds();
        setField("machineStep", "100");
        QVERIFY(resizeTo(size));
        QObject *link = anyItem("machineLink");
        QVERIFY(link);
        QTRY_VERIFY_WITH_TIMEOUT(!link->property("noisy").toBool(), kWaitMs);
        // Each tab's notice: the line on values not current, the reason for a box too large,
        // the refusal of a word, the reason for a jog.
        const QMap<int, QString> notices{{0, "staleState"}, {1, "machineJogRefusal"}, {2, "boxReason"}, {3, "bitsWordRefusal"}};
        const auto shows = [&](int tab) {
            QQuickItem *notice = anyItem(notices.value(tab));
            return notice && notice->isVisible() && !notice->property("text").toString().isEmpty()
                   && notice->opacity() > 0;
        };
        // Where every control of every tab stands, the page at its top, once the tab's notice
        // shows or not.
        QMap<QQuickItem *, QString> names;
        const auto places = [&](QMap<QQuickItem *, QRectF> &rects, bool noticed) {
            for (int i = 0; i < tabCount(); ++i) {
                if (!showTab(i))
                    return false;
                QQuickItem *page = shownPage();
                if (!page)
                    return false;
                if (notices.contains(i) && !QTest::qWaitFor([&] { return shows(i) == noticed; }, kWaitMs)) {
                    qWarning().noquote() << notices[i] << "does not" << (noticed ? "show" : "go");
                    return false;
                }
                page->property("contentItem").value<QQuickItem *>()->setProperty("contentY", 0);
                settle();
                const QString tab = tabButton(i)->property("text").toString();
                walk(page, [&](QQuickItem *one) {
                    if (!one->isVisible())
                        return false;
                    if (isControl(one) && one->inherits("QQuickAbstractButton")) {
                        rects[one] = sceneRect(one);
                        names[one] = tab + ": " + describe(one);
                    }
                    return !isControl(one);
                });
            }
            return true;
        };
        QMap<QQuickItem *, QRectF> quiet, noticed;
        QVERIFY(places(quiet, false));

        QCOMPARE(sim->command("babble on"), QString("ok"));
        QTRY_VERIFY_WITH_TIMEOUT(link->property("noisy").toBool(), 30000);
        QQuickItem *boxWidth = anyItem("boxWidth");
        const QVariant widthBefore = boxWidth->property("value");
        boxWidth->setProperty("value", 4000);
        setField("bitsWord", "100");
        setField("machineStep", "");
        const bool placed = places(noticed, true) && showTab(0);
        snapshot(QStringLiteral("layout-notices-%1x%2").arg(size.width()).arg(size.height()));
        QCOMPARE(sim->command("babble off"), QString("ok"));
        boxWidth->setProperty("value", widthBefore);
        setField("bitsWord", "0");
        setField("machineStep", "100");
        QTRY_VERIFY_WITH_TIMEOUT(!link->property("noisy").toBool(), 30000);
        QVERIFY(showTab(0));
        QVERIFY(placed);
        machineAtHome();

        for (const char *text : {"Start", "Stop"})
            for (auto it = quiet.begin(); it != quiet.end(); ++it)
                if (names[it.key()].startsWith("Production: ") && it.key()->property("text").toString() == text)
                    qInfo().noquote() << sizeText(size) << text << "without a notice" << rectText(it.value())
                                      << "with the notice" << rectText(noticed.value(it.key()));
        QStringList shifted;
        for (auto it = quiet.begin(); it != quiet.end(); ++it)
            if (noticed.contains(it.key()) && !sameRect(it.value(), noticed[it.key()]))
                shifted << QStringLiteral("%1 %2 -> %3").arg(names[it.key()], rectText(it.value()),
                                                              rectText(noticed[it.key()]));
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(shifted.isEmpty(), qPrintable(shifted.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The notice shown while closing waits for the sites covers none of the Job box, the
    // totals in sight as the operator watches them, and leaves the newest messages readable:
    // it stands above the list, not over it.
    void theClosingNoticeLeavesTheTotalsAndTheNewestMessagesInSight_data() { operatorsSizes(); }

    void theClosingNoticeLeavesTheTotalsAndTheNewestMessagesInSight()
    {
        QFETCH(QSize, size);
        openThePort();
        QVERIFY(resizeTo(size));
        QVERIFY(showTab(0));
        QQuickItem *job = groupOf(item("totalPass"));
        QVERIFY(job);
        scrollInto(job);
        QQuickItem *list = anyItem("messages");
        QObject *store = list ? message_store(list) : nullptr;
        QVERIFY(store);
        const QStringList newest{"Site A1 wrote its result.", "Site B2 wrote its result."};   // newest first
        QVERIFY(report_messages(store, {{newest[1], "info"}, {newest[0], "info"}}));
        settle();
        QQuickItem *notice = anyItem("closingWait");
        QVERIFY(notice);
        window->setProperty("closingWait", "Closing: waiting for site A1 to write its result (up to 60 s).");
        QTRY_VERIFY(notice->isVisible());
        settle();
        const QRectF drawn = sceneRect(notice);
        const QRectF totals = seenRect(job) & frameOf(job);
        QStringList faults;
        if (totals.isEmpty())
            faults << "the Job box is out of sight " + rectText(totals);
        if (drawn.intersects(totals))
            faults << QStringLiteral("the notice %1 covers the Job box %2").arg(rectText(drawn), rectText(totals));
        for (const QString &text : newest) {
            QQuickItem *cell = nullptr;
            for (QQuickItem *one : message_cells(list, {"messageText"}).value("messageText"))
                if (one->property("text").toString() == text)
                    cell = one;
            if (!cell) {
                faults << QStringLiteral("\"%1\" is not in the list").arg(text);
                continue;
            }
            const QRectF seen = seenRect(cell);
            if (!sameRect(seen, sceneRect(cell)))
                faults << QStringLiteral("\"%1\" %2 is seen at %3").arg(text, rectText(sceneRect(cell)), rectText(seen));
            if (drawn.intersects(seen))
                faults << QStringLiteral("\"%1\" %2 lies under the notice %3").arg(text, rectText(seen), rectText(drawn));
        }
        snapshot(QStringLiteral("layout-closing-%1x%2").arg(size.width()).arg(size.height()));
        window->setProperty("closingWait", QString());
        QTRY_VERIFY(!notice->isVisible());
        QVERIFY(QMetaObject::invokeMethod(store, "clear"));
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A page scrolled to its end at the smallest window, then the window made larger: the page
    // shows its content from the top or to its end, never scrolled past it (the Production
    // tab's site boxes cut at the top with empty room below).
    void aLargerWindowLeavesNoPageScrolledPastItsEnd()
    {
        openThePort();
        machineAtHome();
        QStringList faults;
        for (int i = 0; i < tabCount(); ++i) {
            QVERIFY(resizeTo(kSmallest));
            QVERIFY(showTab(i));
            QQuickItem *page = shownPage();
            QVERIFY(page);
            auto *flick = page->property("contentItem").value<QQuickItem *>();
            QVERIFY(flick);
            const qreal end = qMax<qreal>(0, flick->property("contentHeight").toReal() - flick->height());
            flick->setProperty("contentY", end);
            settle();
            QVERIFY(resizeTo(kScreenSize));
            settle();
            // The tab as laid out now, and where the page shows it from.
            const QQuickItem *tab = flick->property("contentItem").value<QQuickItem *>()->childItems().value(0);
            QVERIFY(tab);
            const qreal contentY = flick->property("contentY").toReal();
            const qreal most = qMax<qreal>(0, tab->height() - flick->height());
            if (contentY > most + kSlack)
                faults << QStringLiteral("%1: scrolled to %2, past the tab's end (%3 tall in a page of %4)")
                              .arg(tabButton(i)->property("text").toString()).arg(contentY).arg(tab->height())
                              .arg(flick->height());
            snapshot(QStringLiteral("layout-grown-%1").arg(i));
            flick->setProperty("contentY", 0);
        }
        QVERIFY(showTab(0));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A long refusal, error or notice shows whole where the operator reads it, at the smallest
    // window and the usual one: not cut short (nor elided), its lines inside its own box, in
    // sight once its page is scrolled to it, inside its group's frame, and over no control. (The
    // header keeps one height: its long texts are cut, whole while pointed at.)
    void aLongTextShowsWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("place");
        for (const QSize &size : {kSmallest, kScreenSize})
            for (const char *place : {"jog note, counts", "jog note, user units", "point refusal",
                                      "job quantity refusal", "values not current", "word refusal",
                                      "profile refusal", "box too large", "camera failure", "port not opened",
                                      "port", "messages"})
                QTest::newRow(qPrintable(sizeText(size) + ", " + place)) << size << QString(place);
    }

    void aLongTextShowsWhole()
    {
        QFETCH(QSize, size);
        QFETCH(QString, place);
        openThePort();
        machineAtHome();
        QVERIFY(resizeTo(size));
        QObject *link = anyItem("machineLink");
        QQuickItem *list = anyItem("messages");
        QObject *store = list ? message_store(list) : nullptr;
        QVERIFY(link && store);
        const QString longMessage = "Left (+X) not sent: the line to the PLC was not quiet, so the frame was held "
                                    "back and nothing moved; press Left again once the line answers.";
        QQuickItem *camera = cameraTab();   // whose state the failure row sets
        QVERIFY(camera);
        // The tab the place is on, the names of its texts (or their texts, for the list's
        // cells), how it is made to show a long text, and how it is put back.
        struct Place {
            int tab;
            QStringList texts;
            std::function<void()> set;
            std::function<void()> reset;
        };
        const QString noPort = "/dev/kr71-no-such-port-on-this-machine";
        const QMap<QString, Place> places{
            {"jog note, counts", {1, {"machineJogNote"}, [&] { setField("machineStep", "32700"); },
                                     [&] { setField("machineStep", "100"); }}},
            {"jog note, user units", {1, {"headJogNote"}, [&] { setField("headStep", "1300"); },
                                         [&] { setField("headStep", "1.00"); }}},
            {"point refusal", {1, {"machinePointRefusal"},
                               [&] { setField("machinePointX", "99999.5"); setField("machinePointY", "-40000"); },
                               [&] { setField("machinePointX", ""); setField("machinePointY", ""); }}},
            {"job quantity refusal", {0, {"jobQuantityRefusal"}, [&] { setField("jobQuantity", QString(80, '9') + ".5"); },
                                      [&] { setField("jobQuantity", ""); }}},
            {"values not current", {0, {"staleState"}, [&] { link->setProperty("settling", true); },
                                    [&] { link->setProperty("settling", false); }}},
            {"word refusal", {3, {"bitsWordRefusal"}, [&] { setField("bitsWord", QString(120, '9')); },
                              [&] { setField("bitsWord", "0"); }}},
            {"profile refusal", {4, {"profileRefusal"},
                                 [&] {
                                     QVERIFY(typeInto(window, textInputOf(item("profileField")), QString(120, 'x')));
                                     QVERIFY(clickOn(window, "switchButton"));
                                 },
                                 [&] { QVERIFY(typeInto(window, textInputOf(item("profileField")), "")); }}},
            {"box too large", {2, {"boxReason"},
                               [&] { anyItem("boxWidth")->setProperty("value", 4096);
                                     anyItem("boxHeight")->setProperty("value", 4096); },
                               [&] { anyItem("boxWidth")->setProperty("value", 100);
                                     anyItem("boxHeight")->setProperty("value", 100); }}},
            {"camera failure", {2, {"cameraState"},
                                [&] { camera->setProperty("failure", "the camera gave no picture within 5 s of Init: "
                                                                     "check its cable and its power, then press Init camera");
                                      camera->setProperty("cameraState", "failed"); },
                                [&] { camera->setProperty("cameraState", "closed"); camera->setProperty("failure", ""); }}},
            {"port not opened", {0, {"linkState"},
                                 [&] {
                                     QVERIFY(clickOn(window, "openButton"));   // Close
                                     QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_port_ready(), kWaitMs);
                                     setField("portField", noPort);
                                     QVERIFY(clickOn(window, "openButton"));
                                     QTRY_COMPARE_WITH_TIMEOUT(link->property("status").toString(), QString("failed"), kWaitMs);
                                 },
                                 [&] { openThePort(); machineAtHome(); }}},
            {"port", {0, {"linkPort"}, [] {}, [] {}}},
            {"messages", {0, {longMessage, "The serial port went away (cable or adapter unplugged)."},
                          [&] { QVERIFY(report_messages(store, {{"Serial port read error: 9", "error"},
                                                                {longMessage, "error"}})); },
                          [&] { QVERIFY(QMetaObject::invokeMethod(store, "clear")); }}}};
        QVERIFY(places.contains(place));
        const Place &at = places[place];
        QVERIFY(showTab(at.tab));
        at.set();
        settle();
        // The text items of the place: by name (a text, or the first text shown inside it), or
        // for the list the cell showing that text.
        const auto textOf = [&](const QString &name) -> QQuickItem * {
            QQuickItem *named = anyItem(name);
            if (!named) {
                walk(list, [&](QQuickItem *one) {
                    if (!named && one->isVisible() && one->inherits("QQuickText") && one->property("text") == name)
                        named = one;
                    return !named;
                });
                return named;
            }
            if (named->inherits("QQuickText"))
                return named;
            QQuickItem *text = nullptr;
            walk(named, [&](QQuickItem *one) {
                if (!text && one->isVisible() && one->inherits("QQuickText") && !one->property("text").toString().isEmpty())
                    text = one;
                return !text;
            });
            return text;
        };
        QStringList faults;
        for (const QString &name : at.texts) {
            QQuickItem *text = nullptr;
            if (!QTest::qWaitFor([&] { return (text = textOf(name)) && text->isVisible() && text->opacity() > 0
                                              && !text->property("text").toString().isEmpty(); }, kWaitMs)) {
                faults << QStringLiteral("\"%1\" shows no text").arg(name.left(40));
                continue;
            }
            scrollInto(text);
            settle();
            const QString what = describe(text);
            const QRectF box = sceneRect(text);
            const QRectF drawn = text->mapRectToScene(QRectF(0, 0, text->property("contentWidth").toReal(),
                                                             text->property("contentHeight").toReal()));
            if (text->property("truncated").toBool())
                faults << what + ": cut short";
            if (!holds(box, drawn))
                faults << QStringLiteral("%1: its lines %2 spill out of its box %3").arg(what, rectText(drawn), rectText(box));
            if (!sameRect(seenRect(text), box))
                faults << QStringLiteral("%1: %2 of %3 in sight").arg(what, rectText(seenRect(text)), rectText(box));
            if (QQuickItem *group = groupOf(text); group && !holds(frameOf(group), drawn))
                faults << QStringLiteral("%1 %2 leaves its group \"%3\" %4").arg(what, rectText(drawn),
                                                                                group->property("title").toString(),
                                                                                rectText(frameOf(group)));
            walk(window->contentItem(), [&](QQuickItem *one) {
                if (!one->isVisible())
                    return false;
                if (isControl(one) && !one->isAncestorOf(text) && seenRect(one).intersects(drawn & seenRect(text)))
                    faults << QStringLiteral("%1 %2 lies over %3 %4").arg(what, rectText(drawn), describe(one),
                                                                          rectText(seenRect(one)));
                return true;
            });
        }
        snapshot(QStringLiteral("layout-whole-%1-%2x%3").arg(QString(place).replace(QRegularExpression("\\W+"), "-"))
                     .arg(size.width()).arg(size.height()));
        at.reset();
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The machine's Stop stands whole in the window on every tab, at one spot that no text
    // moves (a long jog reason, many unread errors, the Open failure line under a long port
    // name), and a press there reaches the PLC: nothing covers it.
    void theMachinesStopStaysInSightOnEveryTab_data() { operatorsSizes(); }

    void theMachinesStopStaysInSightOnEveryTab()
    {
        QFETCH(QSize, size);
        openThePort();
        machineAtHome();
        setField("machineStep", "100");
        QVERIFY(resizeTo(size));
        QVERIFY(showTab(0));
        QQuickItem *stop = item("stopButton");
        QVERIFY2(stop, "no Stop on the Production tab");
        const QRectF at = sceneRect(stop);
        QStringList faults;
        const auto look = [&](const QString &when) {
            settle();
            QQuickItem *shown = item("stopButton");
            if (!shown) {
                faults << when + ": no Stop shown";
                return false;
            }
            if (!sameRect(sceneRect(shown), at))
                faults << QStringLiteral("%1: at %2, not %3").arg(when, rectText(sceneRect(shown)), rectText(at));
            if (!sameRect(seenRect(shown), sceneRect(shown)))
                faults << QStringLiteral("%1: %2 of %3 in sight").arg(when, rectText(seenRect(shown)), rectText(sceneRect(shown)));
            return true;
        };
        for (int i = 0; i < tabCount(); ++i) {
            QVERIFY(showTab(i));
            const QString tab = tabButton(i)->property("text").toString();
            if (!look(tab))
                continue;
            sim->clearRequests();
            const QPoint centre = at.center().toPoint();
            QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, centre);
            QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, centre);
            if (!QTest::qWaitFor([&] { return !sim->requests().filter("#WCSR02000").isEmpty(); }, kWaitMs))
                faults << tab + ": a press on the Stop did not reach the PLC";
        }

        QVERIFY(showTab(1));
        setField("machineStep", "32700");   // the head at home: long reasons beside the jogs
        look("long jog reasons");
        QQuickItem *list = anyItem("messages");
        QObject *store = list ? message_store(list) : nullptr;
        QVERIFY(store);
        QList<QPair<QString, QString>> errors;
        for (int i = 0; i < 120; ++i)
            errors << qMakePair(QStringLiteral("Error %1.").arg(i), QStringLiteral("error"));
        QVERIFY(report_messages(store, errors));
        look("120 unread errors");
        QVERIFY(QMetaObject::invokeMethod(store, "clear"));

        QVERIFY(clickOn(window, "openButton"));   // Close
        QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_port_ready(), kWaitMs);
        setField("portField", "/dev/kr71-no-such-port-on-this-machine/" + QString(60, 'x'));
        QVERIFY(clickOn(window, "openButton"));
        QObject *link = anyItem("machineLink");
        QTRY_COMPARE_WITH_TIMEOUT(link->property("status").toString(), QString("failed"), kWaitMs);
        QTRY_VERIFY(item("linkReason"));
        look("the Open failure line");
        snapshot(QStringLiteral("layout-stop-open-failed-%1x%2").arg(size.width()).arg(size.height()));
        openThePort();
        machineAtHome();
        setField("machineStep", "100");
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The header keeps one height and every place in it whatever it shows: a long port name
    // typed while another port is open (the header names the open one), a long port that could
    // not be opened (and why), a long profile name. Its texts stay inside it, the unread errors
    // and the Stop whole in sight, the tabs below where they were; a text cut short shows whole
    // while the pointer rests on it.
    void theHeaderKeepsOneHeight_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("shows");
        for (const QSize &size : {kSmallest, kScreenSize})
            for (const char *shows : {"a long port typed", "a long port not opened", "a long profile name"})
                QTest::newRow(qPrintable(sizeText(size) + ", " + shows)) << size << QString(shows);
    }

    void theHeaderKeepsOneHeight()
    {
        QFETCH(QSize, size);
        QFETCH(QString, shows);
        openThePort();
        QVERIFY(resizeTo(size));
        QVERIFY(showTab(1));
        QQuickItem *header = nullptr;
        walk(window->contentItem(), [&](QQuickItem *one) {
            if (!header && one->inherits("QQuickToolBar"))
                header = one;
            return !header;
        });
        QVERIFY(header);
        const QStringList names{"tabs", "stopButton", "unreadErrors", "openButton"};
        const QMap<QString, QRectF> before = rectsOf(names);
        const qreal height = header->height();
        const QString longPort = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
        const QString profile = the_meat->getMeat();
        if (shows == "a long port typed") {
            setField("portField", longPort);
        } else if (shows == "a long port not opened") {
            QVERIFY(clickOn(window, "openButton"));   // Close
            QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_port_ready(), kWaitMs);
            setField("portField", longPort);
            QVERIFY(clickOn(window, "openButton"));
            QTRY_COMPARE_WITH_TIMEOUT(anyItem("machineLink")->property("status").toString(), QString("failed"), kWaitMs);
        } else {
            the_meat->setMeat(QStringLiteral("Line%1").arg(QString(36, 'W')));
        }
        settle();
        snapshot(QStringLiteral("layout-header-%1-%2x%3").arg(QString(shows).replace(' ', '-'))
                     .arg(size.width()).arg(size.height()));
        QStringList faults;
        if (qAbs(header->height() - height) > kSlack)
            faults << QStringLiteral("the header is %1 px high, not %2").arg(header->height()).arg(height);
        faults += moved(before, rectsOf(names));
        for (const char *name : {"stopButton", "unreadErrors"})
            if (QQuickItem *one = item(name); !one || !sameRect(seenRect(one), sceneRect(one)))
                faults << QStringLiteral("%1 is not whole in sight").arg(name);
        if (shows == "a long port typed" && anyItem("linkPort")->property("text").toString() != sim->port())
            faults << "the header names the port " + anyItem("linkPort")->property("text").toString();
        // Each text of the header inside it; one cut short, whole while pointed at.
        QList<QQuickItem *> texts;
        walk(header, [&](QQuickItem *one) {
            if (!one->isVisible())
                return false;
            if (one->inherits("QQuickText") && !one->property("text").toString().isEmpty())
                texts << one;
            return true;
        });
        for (QQuickItem *text : qAsConst(texts)) {
            const QString whole = text->property("text").toString();
            const QRectF drawn = text->mapRectToScene(QRectF(0, 0, qMin(text->width(), text->property("contentWidth").toReal()),
                                                             text->property("contentHeight").toReal()));
            if (!holds(sceneRect(header), drawn))
                faults << QStringLiteral("%1 %2 leaves the header %3").arg(describe(text), rectText(drawn), rectText(sceneRect(header)));
            if (!text->property("truncated").toBool())
                continue;
            QTest::mouseMove(window, text->mapToScene(QPointF(text->width() / 2, text->height() / 2)).toPoint());
            const auto shownWhole = [&] {
                bool found = false;
                walk(window->contentItem(), [&](QQuickItem *one) {
                    if (!one->isVisible() || one->opacity() < 0.01)
                        return false;
                    if (one != text && one->inherits("QQuickText") && one->property("text").toString() == whole
                        && sameRect(seenRect(one), sceneRect(one)))
                        found = true;
                    return !found;
                });
                return found;
            };
            if (!QTest::qWaitFor(shownWhole, kWaitMs))
                faults << QStringLiteral("\"%1\" is cut and not shown whole when pointed at").arg(whole);
            QTest::mouseMove(window, sceneRect(item("tabs")).center().toPoint());
        }

        if (shows == "a long port typed")
            setField("portField", sim->port());
        else if (shows == "a long port not opened")
            openThePort();
        else
            the_meat->setMeat(profile);
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Whenever a control that can move the head is in sight (a jog, a move, a sequence, the
    // calibration, a request bit on the I/O tab), Reset, which ends the move, is whole in sight
    // too, at one spot: each such control scrolled to as the operator scrolls, and each page at
    // its end.
    void resetStaysInSightWithEveryControlThatMovesTheHead_data() { operatorsSizes(); }

    void resetStaysInSightWithEveryControlThatMovesTheHead()
    {
        QFETCH(QSize, size);
        openThePort();
        machineAtHome();
        machineAwayFromTheEnds();
        QVERIFY(resizeTo(size));
        QVERIFY(showTab(1));
        QQuickItem *reset = item("resetButton");
        QVERIFY(reset);
        const QRectF at = sceneRect(reset);
        const auto movesTheHead = [](const QQuickItem *one) {
            return one->property("targets").isValid()   // a jog, a move or a sequence
                   || one->objectName() == "calibrate" || one->objectName().startsWith("ioBit_");
        };
        QStringList faults;
        int movers = 0;
        for (int i = 0; i < tabCount(); ++i) {
            QVERIFY(showTab(i));
            const QString tab = tabButton(i)->property("text").toString();
            QQuickItem *page = shownPage();
            QVERIFY(page);
            auto *flick = page->property("contentItem").value<QQuickItem *>();
            QList<QQuickItem *> found;
            walk(page, [&](QQuickItem *one) {
                if (!one->isVisible())
                    return false;
                if (movesTheHead(one))
                    found << one;
                return true;
            });
            movers += found.size();
            const auto look = [&](const QString &when) {
                settle();
                QQuickItem *shown = item("resetButton");
                if (!shown)
                    faults << QStringLiteral("%1: no Reset shown").arg(when);
                else if (!sameRect(seenRect(shown), at))
                    faults << QStringLiteral("%1: Reset %2 seen at %3, not %4").arg(when, rectText(sceneRect(shown)),
                                                                                 rectText(seenRect(shown)), rectText(at));
            };
            for (QQuickItem *mover : qAsConst(found)) {
                scrollInto(mover);
                settle();
                if (!seenRect(mover).isEmpty())
                    look(tab + ", " + describe(mover) + " in sight");
            }
            if (!found.isEmpty()) {
                flick->setProperty("contentY", qMax<qreal>(0, flick->property("contentHeight").toReal() - flick->height()));
                look(tab + ", the page at its end");
            }
            flick->setProperty("contentY", 0);
        }
        QVERIFY(showTab(0));
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY(movers > 20);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // No control of the Manual tab moves when what the tab says of the machine changes: the
    // notes of jogs at the travel's ends, the port closed and opened.
    void manualControlsStayWhateverTheMachineSays_data() { operatorsSizes(); }

    void manualControlsStayWhateverTheMachineSays()
    {
        QFETCH(QSize, size);
        openThePort();
        machineAtHome();
        machineAwayFromTheEnds();
        setField("machineStep", "100");
        setField("headStep", "1.00");
        QVERIFY(resizeTo(size));
        QVERIFY(showTab(1));
        QQuickItem *page = shownPage();
        QVERIFY(page);
        auto *flick = page->property("contentItem").value<QQuickItem *>();
        flick->setProperty("contentY", 0);
        QMap<QQuickItem *, QString> names;
        const QMap<QQuickItem *, QRectF> quiet = controlsOf(page, names);
        QStringList faults;
        const auto expectStill = [&](const QString &when) {
            const QMap<QQuickItem *, QRectF> now = controlsOf(page, names);
            snapshot(QStringLiteral("layout-manual-%1-%2x%3").arg(QString(when).replace(' ', '-'))
                         .arg(size.width()).arg(size.height()));
            for (const QString &shift : movedControls(quiet, now, names))
                faults << when + ": " + shift;
        };
        const auto notesSay = [&](const QString &piece) {
            return QTest::qWaitFor([&] {
                return anyItem("machineJogNote")->property("text").toString().contains(piece)
                       && anyItem("headJogNote")->property("text").toString().contains(piece);
            }, kWaitMs);
        };

        machineAtHome();
        QVERIFY(notesSay("Nozzle up"));
        expectStill("at home");

        for (const char *name : {"DD00500", "DD00502", "DD00504", "DD00506"})
            QVERIFY(sim->set(name, 32760));
        QVERIFY(the_plc->pos() && the_plc->update_DD00506());
        QVERIFY(notesSay("Nozzle down"));
        expectStill("at the far ends");

        QVERIFY(clickOn(window, "openButton"));   // Close
        QTRY_VERIFY_WITH_TIMEOUT(!the_plc->is_port_ready(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(anyItem("machineJogNote")->property("text").toString(), QString(), kWaitMs);
        expectStill("port closed");

        openThePort();
        machineAwayFromTheEnds();
        QTRY_COMPARE_WITH_TIMEOUT(anyItem("machineJogNote")->property("text").toString(), QString(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(anyItem("machineJogRefusal")->property("text").toString(), QString(), kWaitMs);
        expectStill("opened again");
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The Camera tab's controls stay where they are when the camera fails with a long reason.
    void cameraControlsStayWhenTheCameraFails_data() { operatorsSizes(); }

    void cameraControlsStayWhenTheCameraFails()
    {
        QFETCH(QSize, size);
        QVERIFY(resizeTo(size));
        QVERIFY(showTab(2));
        QQuickItem *camera = cameraTab();
        QQuickItem *page = shownPage();
        QVERIFY(camera && page);
        page->property("contentItem").value<QQuickItem *>()->setProperty("contentY", 0);
        QMap<QQuickItem *, QString> names;
        const QMap<QQuickItem *, QRectF> before = controlsOf(page, names);
        camera->setProperty("failure", "the camera gave no picture within 5 s of Init: check its cable and its "
                                       "power, then press Init camera");
        camera->setProperty("cameraState", "failed");
        QTRY_VERIFY(anyItem("cameraState")->property("text").toString().startsWith("failed: "));
        const QStringList shifted = movedControls(before, controlsOf(page, names), names);
        snapshot(QStringLiteral("layout-camera-failed-%1x%2").arg(size.width()).arg(size.height()));
        camera->setProperty("cameraState", "closed");
        camera->setProperty("failure", "");
        QVERIFY(showTab(0));
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(shifted.isEmpty(), qPrintable(shifted.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // Reset on the Manual tab and Start and Stop on the Production tab stand whole in sight
    // with the page at its top, and stay there when the texts of the tab grow: the jogs' long
    // reasons, a step's refusal, the notice on values not current.
    void resetStartAndStopStayInSight_data() { operatorsSizes(); }

    void resetStartAndStopStayInSight()
    {
        QFETCH(QSize, size);
        openThePort();
        machineAtHome();
        machineAwayFromTheEnds();
        setField("machineStep", "100");
        QVERIFY(resizeTo(size));
        QObject *link = anyItem("machineLink");
        QVERIFY(link);
        const QMap<int, QStringList> buttons{{0, {"startService", "stopService"}}, {1, {"resetButton"}}};
        QStringList faults;
        // Where each stands with the page at its top, and whether it is whole in sight there.
        const auto places = [&](const QString &when) {
            QMap<QString, QRectF> rects;
            for (auto it = buttons.begin(); it != buttons.end(); ++it) {
                if (!showTab(it.key()))
                    return rects;
                shownPage()->property("contentItem").value<QQuickItem *>()->setProperty("contentY", 0);
                settle();
                for (const QString &name : it.value()) {
                    QQuickItem *button = item(name);
                    if (!button) {
                        faults << QStringLiteral("%1: no %2 shown").arg(when, name);
                        continue;
                    }
                    rects[name] = sceneRect(button);
                    if (!sameRect(seenRect(button), rects[name]))
                        faults << QStringLiteral("%1: %2 %3 of %4 in sight").arg(when, name, rectText(seenRect(button)),
                                                                                 rectText(rects[name]));
                }
            }
            return rects;
        };
        const QMap<QString, QRectF> quiet = places("quiet");

        machineAtHome();   // the head at 0, 0: the jogs that would leave the travel say so
        setField("machineStep", "32700");
        setField("headStep", "1300");
        link->setProperty("settling", true);
        QTRY_VERIFY_WITH_TIMEOUT(!anyItem("staleState")->property("text").toString().isEmpty(), kWaitMs);
        const QMap<QString, QRectF> grown = places("long texts");
        snapshot(QStringLiteral("layout-reset-long-texts-%1x%2").arg(size.width()).arg(size.height()));
        setField("machineStep", "");
        const QMap<QString, QRectF> refused = places("an empty step");
        link->setProperty("settling", false);
        setField("machineStep", "100");
        setField("headStep", "1.00");
        faults += moved(quiet, grown);
        faults += moved(quiet, refused);
        QVERIFY(showTab(0));
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A refused profile name shows beside the field and moves nothing below it.
    void profileRefusalKeepsTheModeRow()
    {
        QVERIFY(showTab(4));
        const QStringList names{"profileMode", "contactButton"};
        const QMap<QString, QRectF> before = rectsOf(names);
        QQuickItem *input = textInputOf(item("profileField"));
        QVERIFY(input && typeInto(window, input, "bad/name"));
        QVERIFY(clickOn(window, "switchButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!item("profileRefusal")->property("text").toString().isEmpty(), kWaitMs);
        settle();
        snapshot("layout-profile-refusal");
        const QStringList shifted = moved(before, rectsOf(names));
        QVERIFY(typeInto(window, input, ""));
        QVERIFY2(shifted.isEmpty(), qPrintable(shifted.join("\n")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The header's Open is drawn as a button: a frame that stands out from the bar around it.
    void openLooksLikeAButton()
    {
        QQuickItem *open = item("openButton");
        QVERIFY(open);
        settle();
        const QImage shot = window->grabWindow();
        const qreal ratio = shot.devicePixelRatio();
        const QRect area = QRectF(sceneRect(open).topLeft() * ratio, sceneRect(open).size() * ratio).toAlignedRect();
        // The bar's colour just left of the button; the button's edge, one pixel in.
        const QColor bar = shot.pixelColor(area.left() - 3, area.center().y());
        int edge = 0, standsOut = 0;
        const auto look = [&](int x, int y) {
            ++edge;
            const QColor c = shot.pixelColor(x, y);
            const int difference = qAbs(c.red() - bar.red()) + qAbs(c.green() - bar.green()) + qAbs(c.blue() - bar.blue());
            if (difference >= 90)
                ++standsOut;
        };
        for (int x = area.left() + 3; x <= area.right() - 3; ++x) {
            look(x, area.top() + 1);
            look(x, area.bottom() - 1);
        }
        for (int y = area.top() + 3; y <= area.bottom() - 3; ++y) {
            look(area.left() + 1, y);
            look(area.right() - 1, y);
        }
        snapshot("layout-header");
        QVERIFY2(standsOut >= edge * 8 / 10,
                 qPrintable(QStringLiteral("%1 of the %2 pixels along the button's edge stand out from the bar's %3")
                                .arg(standsOut).arg(edge).arg(bar.name())));
    }

    void cleanupTestCase()
    {
        screen.reset();
        sim.reset();
    }
};

QTEST_MAIN(TstScreenLayout)
#include "tst_screen_layout.moc"
