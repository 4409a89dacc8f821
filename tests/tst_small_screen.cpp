// The operator screen on a panel PC's small display with no window manager (a virtual X display
// of 1024 x 640): the window opens within the screen's free area, and what the operator needs
// at every moment (the last site, the last tab, the error count, the message list) lies on it.
#include "fixtures/screen_app.h"
#include "fixtures/screen_mouse.h"
#include "fixtures/test_env.h"
#include "app/globals.h"
#include "head/qxhead.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

namespace {
constexpr int kWaitMs = 15000;
const QSize kPanel(1024, 640);

QString rectText(const QRect &r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QQuickItem *find(QQuickItem *root, const std::function<bool(QQuickItem *)> &wanted)
{
    for (QQuickItem *child : root->childItems()) {
        if (wanted(child))
            return child;
        if (QQuickItem *found = find(child, wanted))
            return found;
    }
    return nullptr;
}
}

class TstSmallScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestDirs> dirs;
    std::unique_ptr<ScreenApp> screen;
    QQuickWindow *window = nullptr;

    // Where the item lies on the display.
    QRect onScreen(QQuickItem *item) const
    {
        const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return QRect(window->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        dirs = std::make_unique<TestDirs>();
        screen = std::make_unique<ScreenApp>();
        window = screen->window();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->screen()->availableGeometry().size(), kPanel);
    }

    void opensWithinTheScreen()
    {
        const QRect room = window->screen()->availableGeometry();
        QVERIFY2(room.contains(window->frameGeometry()),
                 qPrintable(QStringLiteral("the window %1 on the screen's %2")
                                .arg(rectText(window->frameGeometry()), rectText(room))));
    }

    // Each one scrolled to as the operator scrolls, then grabbed to a picture of the display.
    void whatTheOperatorNeedsLiesOnTheScreen()
    {
        // The header and the pages alike.
        QQuickItem *root = window->contentItem();
        const QList<QPair<QString, QQuickItem *>> needed{
            {"site B2", find(root, [](QQuickItem *i) { return i->inherits("QQuickGroupBox") && i->property("title") == "B2"; })},
            {"the Settings tab", find(root, [](QQuickItem *i) {
                 return i->inherits("QQuickTabButton") && i->property("text") == "Settings"; })},
            {"the error count", find(root, [](QQuickItem *i) { return i->objectName() == "unreadErrors"; })},
            {"the message list", find(root, [](QQuickItem *i) { return i->objectName() == "messages"; })}};
        const QRect room = window->screen()->availableGeometry();
        QStringList off;
        for (const auto &[name, item] : needed) {
            QVERIFY2(item, qPrintable(name));
            scrollTo(item);
            window->grabWindow();
            if (!room.contains(onScreen(item)))
                off << QStringLiteral("%1 at %2").arg(name, rectText(onScreen(item)));
        }
        const QDir dir(KR71_SCREENS_DIR);
        dir.mkpath(".");
        window->grabWindow().save(dir.filePath("small-screen.png"));
        QVERIFY2(off.isEmpty(), qPrintable(QStringLiteral("off the screen %1: ").arg(rectText(room)) + off.join(", ")));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // With no window manager, the box of a failed vision request takes the keyboard: Return
    // closes it and never reaches the button behind it (Locate, pressed again, would ask again
    // and stack a second box).
    void theVisionFailureBoxTakesTheKeyboard()
    {
        qunsetenv("KR71_NO_BOXES");   // the real box
        const auto noBoxes = qScopeGuard([] { qputenv("KR71_NO_BOXES", "1"); });
        const auto boxes = [] {
            QList<QMessageBox *> shown;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
                    shown << box;
            return shown;
        };
        window->findChild<QObject *>("tabs")->setProperty("currentIndex", 2);   // Camera
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QQuickItem *locate = screenItem(window, "locate");
        QVERIFY(locate);
        scrollTo(locate);
        QVERIFY(clickOn(window, locate));   // no vision service answers here
        QTRY_COMPARE_WITH_TIMEOUT(boxes().size(), 1, kWaitMs);
        QTRY_VERIFY(!the_head->commanding());
        QMessageBox *box = boxes().first();
        QTRY_COMPARE(QGuiApplication::focusWindow(), box->windowHandle());
        // The release goes where the keyboard is once the press has closed the box.
        QTest::keyPress(QGuiApplication::focusWindow(), Qt::Key_Return);
        QTRY_COMPARE(boxes().size(), 0);
        if (QGuiApplication::focusWindow())
            QTest::keyRelease(QGuiApplication::focusWindow(), Qt::Key_Return);
        // A press of Locate would have started its request at once.
        QVERIFY(!the_head->commanding());
        window->findChild<QObject *>("tabs")->setProperty("currentIndex", 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    void cleanupTestCase() { screen.reset(); }
};

QTEST_MAIN(TstSmallScreen)
#include "tst_small_screen.moc"
