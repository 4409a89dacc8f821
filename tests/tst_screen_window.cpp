// The operator screen in a real window (the xcb platform on a virtual X display): it opens at
// 1280 x 800; each tab, grabbed to a PNG in the build folder, shows its page and its texts and
// fits the window's width (pages scroll vertically only); the pages follow the window when it
// grows and shrinks; no QML warning on the way.
#include "fixtures/message_rows.h"
#include "fixtures/screen_app.h"
#include "fixtures/test_env.h"

#include <QDir>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <memory>

namespace {
constexpr int kWaitMs = 15000;
const QSize kScreenSize(1280, 800);
const QSize kLargeSize(1600, 1000);
constexpr qreal kSlack = 0.5;   // layouts place items on fractions of a pixel
constexpr int kImageLoading = 2; // Image.Loading

// Every item below the given one, depth first; descend() decides whether to look inside.
void walk(QQuickItem *item, const std::function<bool(QQuickItem *)> &descend)
{
    for (QQuickItem *child : item->childItems())
        if (descend(child))
            walk(child, descend);
}

QList<QQuickItem *> shownItems(QQuickItem *root)
{
    QList<QQuickItem *> items;
    walk(root, [&](QQuickItem *item) {
        if (!item->isVisible())
            return false;
        items << item;
        return true;
    });
    return items;
}

// The items that draw a control itself (its frame, title, indicator; the label of a button):
// a fault there is the control's.
bool drawsItsControl(const QQuickItem *item)
{
    const QQuickItem *control = item->parentItem();
    if (!control || !control->inherits("QQuickControl"))
        return false;
    for (const char *part : {"background", "indicator", "label", "handle"})
        if (control->property(part).value<QQuickItem *>() == item)
            return true;
    const bool holdsItems = control->inherits("QQuickPane") || control->inherits("QQuickScrollView")
                            || control->inherits("QQuickContainer");
    return !holdsItems && control->property("contentItem").value<QQuickItem *>() == item;
}

QString shortText(const QVariant &value)
{
    const QString text = value.toString().simplified();
    return text.size() > 40 ? text.left(37) + "..." : text;
}

// What a message calls an item: its type, objectName, text or title, and the titled box it is in.
QString describe(const QQuickItem *item)
{
    QString type = QString::fromLatin1(item->metaObject()->className());
    type.remove(QRegularExpression("^QQuick|_QML(TYPE)?_\\d+$"));
    QString text = type;
    if (!item->objectName().isEmpty())
        text += " objectName \"" + item->objectName() + "\"";
    for (const char *name : {"text", "title"})
        if (!shortText(item->property(name)).isEmpty())
            text += QStringLiteral(" %1 \"%2\"").arg(name, shortText(item->property(name)));
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (!shortText(up->property("title")).isEmpty()) {
            text += " in \"" + shortText(up->property("title")) + "\"";
            break;
        }
    return text;
}

qreal rightEdge(const QQuickItem *item) { return item->mapToScene(QPointF(item->width(), 0)).x(); }

// Where the item is seen in the window: its rectangle cut by every clipping ancestor.
QRectF seenRect(const QQuickItem *item)
{
    QRectF seen = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem *up = item->parentItem(); up; up = up->parentItem())
        if (up->clip())
            seen &= up->mapRectToScene(QRectF(0, 0, up->width(), up->height()));
    return seen & QRectF(QPointF(0, 0), item->window()->size());
}

qreal shownOpacity(const QQuickItem *item)
{
    qreal opacity = 1;
    for (; item; item = item->parentItem())
        opacity *= item->opacity();
    return opacity;
}

// How much of an area of the image is drawn on: its colours, and its pixels that differ from
// the most common one (the background).
struct Ink {
    int colours = 0;
    int marked = 0;
    int pixels = 0;
    double share() const { return pixels ? double(marked) / pixels : 0; }
};

Ink inkIn(const QImage &image, const QRectF &sceneRect)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect area = QRectF(sceneRect.topLeft() * ratio, sceneRect.size() * ratio).toAlignedRect() & image.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[line[x]];
    }
    Ink ink;
    ink.colours = counts.size();
    ink.pixels = area.width() * area.height();
    int background = 0;
    for (int n : qAsConst(counts))
        background = qMax(background, n);
    ink.marked = ink.pixels - background;
    return ink;
}

QString fileSafe(const QString &text)
{
    return QString(text).replace(QRegularExpression("[^A-Za-z0-9]+"), "-");
}

QString sizeText(const QSize &size) { return QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()); }

// Lists at most a dozen findings, one a line, and how many more there were.
QString listed(const QStringList &findings, const QString &indent = "  ")
{
    QString text;
    for (const QString &finding : findings.mid(0, 12))
        text += "\n" + indent + finding;
    if (findings.size() > 12)
        text += QStringLiteral("\n%1... and %2 more").arg(indent).arg(findings.size() - 12);
    return text;
}
}

class TstScreenWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<ScreenApp> screen;
    QQuickWindow *window = nullptr;
    QQuickItem *tabBar = nullptr;
    QQuickItem *pages = nullptr;   // the StackLayout or SwipeView that shows one page per tab
    QSize loadedSize;
    int loadWarnings = 0;
    int frames = 0;

    int tabCount() const { return tabBar->property("count").toInt(); }

    QString tabText(int index) const
    {
        QQuickItem *button = nullptr;
        QMetaObject::invokeMethod(tabBar, "itemAt", Q_RETURN_ARG(QQuickItem *, button), Q_ARG(int, index));
        return button ? button->property("text").toString() : QString();
    }

    // The page shown now: the container's current item, or its one visible child.
    QQuickItem *shownPage() const
    {
        if (auto *current = pages->property("currentItem").value<QQuickItem *>())
            return current;
        QList<QQuickItem *> shown;
        for (QQuickItem *child : pages->childItems())
            if (child->isVisible())
                shown << child;
        return shown.size() == 1 ? shown.first() : nullptr;
    }

    // Waits until the window has drawn what it holds now, with its images loaded.
    bool waitDrawn()
    {
        if (!QTest::qWaitFor([this] { return !anyImageLoading(); }, kWaitMs))
            return false;
        const int before = frames;
        window->update();
        return QTest::qWaitFor([&] { return frames > before; }, kWaitMs);
    }

    bool anyImageLoading() const
    {
        for (QQuickItem *item : shownItems(window->contentItem()))
            if (item->inherits("QQuickImageBase") && item->property("status").toInt() == kImageLoading)
                return true;
        return false;
    }

    bool resizeTo(const QSize &size)
    {
        window->resize(size);
        return QTest::qWaitFor([&] { return window->size() == size; }, kWaitMs) && waitDrawn();
    }

    // Shows the tab and waits until its page is drawn; null when it shows no single page.
    QQuickItem *showTab(int index)
    {
        tabBar->setProperty("currentIndex", index);
        if (!QTest::qWaitFor([&] { return pages->property("currentIndex").toInt() == index; }, kWaitMs)
            || !waitDrawn()) {
            qWarning().noquote() << "tab" << tabText(index) << "was not drawn within" << kWaitMs << "ms";
            return nullptr;
        }
        QQuickItem *page = shownPage();
        if (!page)
            qWarning().noquote() << "tab" << tabText(index) << "shows no single page";
        return page;
    }

    QImage grab(int index, const QString &suffix = {})
    {
        const QImage shot = window->grabWindow();
        const QDir dir(KR71_SCREENS_DIR);
        dir.mkpath(".");
        const QString file = dir.filePath(QStringLiteral("%1-%2%3.png").arg(index).arg(fileSafe(tabText(index)), suffix));
        if (!shot.save(file))
            qWarning().noquote() << "could not save" << file;
        return shot;
    }

    // The page's items that reach past the window's right edge: the innermost ones, those that
    // overflow themselves and not only through a child.
    QStringList overflowing(QQuickItem *page) const
    {
        QStringList found;
        const qreal limit = window->width() + kSlack;
        std::function<bool(QQuickItem *)> check = [&](QQuickItem *item) {
            bool childOver = false;
            for (QQuickItem *child : item->childItems())
                if (child->isVisible() && !drawsItsControl(child))
                    childOver = check(child) || childOver;
            const bool over = rightEdge(item) > limit;
            if (over && !childOver)
                found << QStringLiteral("%1: x %2 width %3, right edge %4")
                             .arg(describe(item))
                             .arg(item->mapToScene(QPointF(0, 0)).x())
                             .arg(item->width())
                             .arg(rightEdge(item));
            return over || childOver;
        };
        check(page);
        return found;
    }

    // Scrolling areas of the page wider inside than out: they scroll sideways.
    static QStringList scrollingSideways(QQuickItem *page)
    {
        QStringList found;
        QList<QQuickItem *> items = shownItems(page);
        items.prepend(page);
        for (QQuickItem *item : qAsConst(items)) {
            if (!item->inherits("QQuickFlickable") && !item->inherits("QQuickScrollView"))
                continue;
            const QVariant available = item->property("availableWidth");
            const qreal width = available.isValid() ? available.toReal() : item->width();
            const qreal content = item->property("contentWidth").toReal();
            if (content > width + kSlack)
                found << QStringLiteral("%1: contentWidth %2 > width %3").arg(describe(item)).arg(content).arg(width);
        }
        return found;
    }

    // How far right the page draws: its rightmost item that draws anything, leaving out scroll
    // bars and the backgrounds of the panes and scroll views that span the page by themselves.
    static qreal contentReach(QQuickItem *page)
    {
        qreal reach = 0;
        walk(page, [&](QQuickItem *item) {
            const QQuickItem *up = item->parentItem();
            const bool spansThePage = (up->inherits("QQuickScrollView") || up->inherits("QQuickPage")
                                       || (up->inherits("QQuickPane") && !up->inherits("QQuickFrame")))
                                      && up->property("background").value<QQuickItem *>() == item;
            if (!item->isVisible() || spansThePage || item->inherits("QQuickScrollBar")
                || item->inherits("QQuickScrollIndicator"))
                return false;
            if (item->flags() & QQuickItem::ItemHasContents)
                reach = qMax(reach, rightEdge(item));
            return true;
        });
        return reach;
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        dirs = std::make_unique<TestDirs>();
        screen = std::make_unique<ScreenApp>();
        loadWarnings = screen->warnings().size();
        window = screen->window();
        QVERIFY2(window, "qml/main.qml did not load as a window");
        loadedSize = window->size();
        connect(window, &QQuickWindow::frameSwapped, this, [this] { ++frames; });

        walk(window->contentItem(), [this](QQuickItem *item) {
            if (!tabBar && (item->objectName() == "tabs" || item->inherits("QQuickTabBar")))
                tabBar = item;
            return true;
        });
        QVERIFY2(tabBar, "the screen has no TabBar");
        QVERIFY2(tabCount() > 0, "the TabBar has no tab");
        walk(window->contentItem(), [this](QQuickItem *item) {
            if (item == tabBar)
                return false;
            if (!pages && (item->inherits("QQuickStackLayout") || item->inherits("QQuickContainer"))
                && item->property("count").toInt() == tabCount())
                pages = item;
            return true;
        });
        QVERIFY2(pages, qPrintable(QStringLiteral("no StackLayout or SwipeView holds a page for each of the %1 tabs")
                                       .arg(tabCount())));

        window->resize(kScreenSize);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), kScreenSize, kWaitMs);
    }

    void loadsWithoutWarnings() { QCOMPARE(screen->warnings(), QStringList()); }

    void opensAt1280x800() { QCOMPARE(sizeText(loadedSize), sizeText(kScreenSize)); }

    void eachTabFitsAndShows_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < tabCount(); ++i)
            QTest::newRow(qPrintable(QStringLiteral("%1-%2").arg(i).arg(tabText(i)))) << i;
    }

    // Grabbed to a PNG; drawn on, with every text it shows inked; nothing wider than the window
    // (the page scrolls vertically only).
    void eachTabFitsAndShows()
    {
        QFETCH(int, index);
        QQuickItem *page = showTab(index);
        QVERIFY(page);
        const QImage shot = grab(index);
        QVERIFY(!shot.isNull());

        QStringList faults;
        const Ink pageInk = inkIn(shot, seenRect(page));
        if (pageInk.colours < 8 || pageInk.share() < 0.02)
            faults << QStringLiteral("the page looks blank: %1 colours, %2 % of its %3 pixels drawn on")
                          .arg(pageInk.colours).arg(100 * pageInk.share(), 0, 'f', 2).arg(pageInk.pixels);
        int texts = 0;
        for (QQuickItem *item : shownItems(page)) {
            if (!item->inherits("QQuickText") || item->property("text").toString().trimmed().isEmpty()
                || shownOpacity(item) < 0.1)
                continue;
            // Only texts seen whole from top to bottom: a cut-off line may show no ink.
            const QRectF seen = seenRect(item);
            if (seen.width() < 4 || seen.height() < item->height() - 1)
                continue;
            ++texts;
            if (inkIn(shot, seen).marked < 4)
                faults << "drawn blank: " + describe(item);
        }
        if (texts == 0)
            faults << "the page shows no text";
        const QStringList over = overflowing(page);
        if (!over.isEmpty())
            faults << QStringLiteral("%1 items reach past the window's width %2:").arg(over.size()).arg(window->width())
                          + listed(over, "      ");
        for (const QString &area : scrollingSideways(page))
            faults << "scrolls sideways: " + area;
        QVERIFY2(faults.isEmpty(), qPrintable(listed(faults)));
    }

    // Maximising must not leave the content where it was: each page and what it shows widen
    // with the window, stay within it, and come back when it shrinks.
    void pagesFollowTheWindowSize()
    {
        QList<qreal> widths, reaches;
        for (int i = 0; i < tabCount(); ++i) {
            QQuickItem *page = showTab(i);
            QVERIFY(page);
            widths << page->width();
            reaches << contentReach(page);
        }
        const qreal grown = kLargeSize.width() - kScreenSize.width();
        QStringList faults;
        QVERIFY(resizeTo(kLargeSize));
        for (int i = 0; i < tabCount(); ++i) {
            QQuickItem *page = showTab(i);
            QVERIFY(page);
            grab(i, QStringLiteral("-%1x%2").arg(kLargeSize.width()).arg(kLargeSize.height()));
            const QString tab = tabText(i);
            if (qAbs(page->width() - widths[i] - grown) > 1)
                faults << QStringLiteral("%1: the page is %2 wide at %3, %4 at %5").arg(tab).arg(page->width())
                              .arg(sizeText(kLargeSize)).arg(widths[i]).arg(sizeText(kScreenSize));
            const qreal reach = contentReach(page);
            if (reach < reaches[i] + grown - 1)
                faults << QStringLiteral("%1: what the page draws reaches x %2 at %3, x %4 at %5: it moved %6 of the %7 px")
                              .arg(tab).arg(reach).arg(sizeText(kLargeSize)).arg(reaches[i]).arg(sizeText(kScreenSize))
                              .arg(reach - reaches[i]).arg(grown);
            for (const QString &item : overflowing(page) + scrollingSideways(page))
                faults << QStringLiteral("%1 at %2, too wide: %3").arg(tab, sizeText(kLargeSize), item);
        }
        QVERIFY(resizeTo(kScreenSize));
        for (int i = 0; i < tabCount(); ++i) {
            QQuickItem *page = showTab(i);
            QVERIFY(page);
            if (qAbs(page->width() - widths[i]) > 1 || qAbs(contentReach(page) - reaches[i]) > 1)
                faults << QStringLiteral("%1: back at %2 the page is %3 wide reaching x %4, not %5 reaching x %6")
                              .arg(tabText(i), sizeText(kScreenSize)).arg(page->width()).arg(contentReach(page))
                              .arg(widths[i]).arg(reaches[i]);
        }
        QVERIFY2(faults.isEmpty(), qPrintable("the pages do not follow the window:" + listed(faults)));
    }

    void drawsWithoutWarnings() { QCOMPARE(screen->warnings().mid(loadWarnings), QStringList()); }

    // ---- the message list's columns ----

    // Messages of different length, severity and count, as the window draws them: time,
    // severity and count keep their columns, every text starts at one x and is drawn.
    void messageColumnsLineUp()
    {
        QQuickItem *list = nullptr;
        walk(window->contentItem(), [&](QQuickItem *item) {
            if (item->objectName() == "messages")
                list = item;
            return !list;
        });
        QVERIFY(list);
        QObject *store = message_store(list);
        QVERIFY(store);
        QVERIFY(QMetaObject::invokeMethod(store, "clear"));
        const QString longer = "A rather longer warning, which came twice in a row.";
        QVERIFY(report_messages(store, {{"Port com1 open.", "info"}, {"Serial port open error: 2", "error"},
                                        {longer, "warning"}, {longer, "warning"}, {"Mm.", "error"}}));

        const QStringList names{"messageTime", "messageSeverity", "messageRepeats", "messageText"};
        QTRY_COMPARE_WITH_TIMEOUT(message_cells(list, names).value("messageText").size(), 4, kWaitMs);
        const QMap<QString, QList<QQuickItem *>> columns = message_cells(list, names);
        const int before = frames;
        window->update();
        QTRY_VERIFY_WITH_TIMEOUT(frames > before, kWaitMs);
        const QImage shot = window->grabWindow();
        QDir(KR71_SCREENS_DIR).mkpath(".");
        shot.save(QDir(KR71_SCREENS_DIR).filePath("messages.png"));

        QStringList faults;
        for (const QString &name : names) {
            const qreal x = columns[name].first()->mapToScene(QPointF(0, 0)).x();
            for (QQuickItem *cell : columns[name])
                if (qAbs(cell->mapToScene(QPointF(0, 0)).x() - x) > kSlack)
                    faults << QStringLiteral("%1 at x %2, not %3").arg(describe(cell)).arg(cell->mapToScene(QPointF(0, 0)).x()).arg(x);
        }
        for (QQuickItem *text : columns["messageText"])
            if (inkIn(shot, seenRect(text)).marked < 4)
                faults << "drawn blank: " + describe(text);
        QVERIFY2(faults.isEmpty(), qPrintable(listed(faults)));
        QVERIFY(QMetaObject::invokeMethod(store, "clear"));
        QCOMPARE(screen->warnings().mid(loadWarnings), QStringList());
    }

    // ---- The header at the smallest window ----

    // At the smallest size the window takes, the header still shows the profile and the mode
    // whole, and all it holds stays inside the window.
    void headerKeepsTheProfileAtTheSmallestSize()
    {
        const QSize smallest(window->minimumWidth(), window->minimumHeight());
        QCOMPARE(sizeText(smallest), QString("1024 x 640"));
        QVERIFY(resizeTo(smallest));
        QVERIFY(showTab(0));
        grab(0, QStringLiteral("-%1x%2").arg(smallest.width()).arg(smallest.height()));
        QQuickItem *profile = nullptr;
        QQuickItem *header = nullptr;
        walk(window->contentItem(), [&](QQuickItem *item) {
            if (item->objectName() == "profileState")
                profile = item;
            if (item->inherits("QQuickToolBar"))
                header = item;
            return true;
        });
        QVERIFY(profile && header);
        const QString shown = profile->property("text").toString();
        QVERIFY2(profile->isVisible() && !profile->property("truncated").toBool(),
                 qPrintable(QStringLiteral("\"%1\" is cut to %2 px").arg(shown).arg(profile->width())));
        QVERIFY(seenRect(profile).width() >= profile->property("contentWidth").toReal() - kSlack);
        const QStringList over = overflowing(header);
        QVERIFY2(over.isEmpty(), qPrintable(listed(over)));
        QVERIFY(resizeTo(kScreenSize));
        QCOMPARE(screen->warnings().mid(loadWarnings), QStringList());
    }

    // ---- Long tabs and the Camera tab's layout ----

    // A page taller than the window's room shows its scroll bar, standing still, not only while
    // it is scrolled; at the smallest window at least one page is that tall.
    void longTabsShowTheirScrollBar()
    {
        const QSize smallest = window->minimumSize();
        QStringList faults;
        int longPages = 0;
        for (const QSize &size : {kScreenSize, smallest}) {
            QVERIFY(resizeTo(size));
            for (int i = 0; i < tabCount(); ++i) {
                QQuickItem *page = showTab(i);
                QVERIFY(page);
                const qreal content = page->property("contentHeight").toReal();
                const QVariant available = page->property("availableHeight");
                const qreal room = available.isValid() ? available.toReal() : page->height();
                if (content <= room + kSlack)
                    continue;
                ++longPages;
                QQuickItem *bar = nullptr;
                walk(page, [&](QQuickItem *item) {
                    if (!bar && item->inherits("QQuickScrollBar")
                        && item->property("orientation").toInt() == Qt::Vertical)
                        bar = item;
                    return !bar;
                });
                const QString where = QStringLiteral("%1 at %2 (content %3 high, room %4)")
                                          .arg(tabText(i), sizeText(size)).arg(content).arg(room);
                if (!bar || !bar->isVisible() || shownOpacity(bar) < 0.3 || bar->width() < 2) {
                    faults << "no scroll bar in sight: " + where;
                    continue;
                }
                const QImage shot = grab(i, QStringLiteral("-%1x%2").arg(size.width()).arg(size.height()));
                if (inkIn(shot, seenRect(bar)).marked < 10)
                    faults << "the scroll bar is not drawn: " + where;
            }
        }
        QVERIFY(resizeTo(kScreenSize));
        QVERIFY2(longPages > 0, "no page is taller than the window's room, even at the smallest size");
        QVERIFY2(faults.isEmpty(), qPrintable(listed(faults)));
    }

    // At 1280 x 800 the Camera tab shows the live picture and the calibration controls
    // together, whole, without scrolling.
    void cameraTabShowsPictureAndCalibrationTogether()
    {
        QCOMPARE(window->size(), kScreenSize);
        int camera = -1;
        for (int i = 0; i < tabCount(); ++i)
            if (tabText(i) == "Camera")
                camera = i;
        QVERIFY(camera >= 0);
        QQuickItem *page = showTab(camera);
        QVERIFY(page);
        QStringList faults;
        for (const char *name : {"liveBlank", "initCamera", "calibrationSite", "calibrationSocket", "calibrate",
                                 "stopCalibration", "calibrationOutcomes"}) {
            QQuickItem *found = nullptr;
            walk(page, [&](QQuickItem *item) {
                if (item->objectName() == QLatin1String(name))
                    found = item;
                return !found;
            });
            if (!found) {
                faults << QStringLiteral("%1: not on the page").arg(name);
                continue;
            }
            const QRectF whole = found->mapRectToScene(QRectF(0, 0, found->width(), found->height()));
            const QRectF seen = seenRect(found);
            if (!found->isVisible() || whole.isEmpty() || seen.height() < whole.height() - 1
                || seen.width() < whole.width() - 1)
                faults << QStringLiteral("%1: %2 of %3 x %4 in sight").arg(describe(found))
                              .arg(sizeText(seen.size().toSize())).arg(whole.width()).arg(whole.height());
        }
        grab(camera, "-together");
        QVERIFY2(faults.isEmpty(), qPrintable(listed(faults)));
        QCOMPARE(screen->warnings().mid(loadWarnings), QStringList());
    }

    void cleanupTestCase() { screen.reset(); }
};

QTEST_MAIN(TstScreenWindow)
#include "tst_screen_window.moc"
