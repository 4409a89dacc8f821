// While the program closes its window takes the machine's Stop and nothing else: the mouse and a
// finger on "Stop machine" reach it, whatever other fingers do, until they are lifted wherever
// they slid, and so does Space when it has the focus; every other click, touch or key is dropped.
#include "app/stop_only_input.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTouchDevice>
#include <memory>

namespace {
// A Stop and another button, each counting its clicks; the other one has the keyboard's focus.
const char *const kScreen = R"(import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
Window {
    width: 400; height: 200; visible: true
    property int stops: 0
    property int others: 0
    Row {
        Button { objectName: "stopButton"; text: "Stop machine"; width: 150; height: 60; onClicked: stops++ }
        Button { objectName: "other"; text: "Close"; width: 150; height: 60; focus: true; onClicked: others++ }
    }
}
)";

// A finger alone; one on Stop pressed and lifted together with one elsewhere; one elsewhere
// already down when one on Stop is pressed, and lifted last; a press that slides off before it
// is lifted; a key on the focused button.
enum class Input { Mouse, Touch, TwoFingers, FingerElsewhereFirst, MouseSlidOff, FingerSlidOff, Space };
}
Q_DECLARE_METATYPE(Input)

class TstStopOnlyInput : public QObject
{
    Q_OBJECT

    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
    QTouchDevice *touchScreen = nullptr;

    QPoint centreOf(const char *name) const
    {
        auto *item = window->findChild<QQuickItem *>(name);
        return item ? item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint() : QPoint(-1, -1);
    }

private slots:
    void initTestCase()
    {
        engine.loadData(kScreen);
        QVERIFY(!engine.rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        touchScreen = QTest::createTouchDevice();
    }

    void onlyTheStopIsTaken_data()
    {
        QTest::addColumn<Input>("input");
        QTest::addColumn<QString>("on");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("others");
        QTest::newRow("mouse on Stop") << Input::Mouse << "stopButton" << 1 << 0;
        QTest::newRow("mouse elsewhere") << Input::Mouse << "other" << 0 << 0;
        QTest::newRow("touch on Stop") << Input::Touch << "stopButton" << 1 << 0;
        QTest::newRow("touch elsewhere") << Input::Touch << "other" << 0 << 0;
        QTest::newRow("touch on Stop, a second finger elsewhere") << Input::TwoFingers << "stopButton" << 1 << 0;
        QTest::newRow("a finger elsewhere down first, then one on Stop")
            << Input::FingerElsewhereFirst << "stopButton" << 1 << 0;
        // Let go where it slid to, as at any other time: no click.
        QTest::newRow("mouse slid off the Stop") << Input::MouseSlidOff << "stopButton" << 0 << 0;
        QTest::newRow("finger slid off the Stop") << Input::FingerSlidOff << "stopButton" << 0 << 0;
        QTest::newRow("Space on the focused button") << Input::Space << "other" << 0 << 0;
        QTest::newRow("Space on the focused Stop") << Input::Space << "stopButton" << 1 << 0;
    }

    void onlyTheStopIsTaken()
    {
        QFETCH(Input, input);
        QFETCH(QString, on);
        QFETCH(int, stops);
        QFETCH(int, others);
        window->setProperty("stops", 0);
        window->setProperty("others", 0);
        const QPoint at = centreOf(qPrintable(on));
        const QPoint elsewhere = centreOf("other");
        {
            StopOnlyInput closing(window);
            switch (input) {
            case Input::Mouse:
                QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
                break;
            case Input::Touch:
                QTest::touchEvent(window, touchScreen).press(0, at, window);
                QTest::touchEvent(window, touchScreen).release(0, at, window);
                break;
            case Input::TwoFingers:
                QTest::touchEvent(window, touchScreen).press(0, at, window).press(1, elsewhere, window);
                QTest::touchEvent(window, touchScreen).release(0, at, window).release(1, elsewhere, window);
                break;
            case Input::FingerElsewhereFirst:
                QTest::touchEvent(window, touchScreen).press(1, elsewhere, window);
                QTest::touchEvent(window, touchScreen).stationary(1).press(0, at, window);
                QTest::touchEvent(window, touchScreen).stationary(1).release(0, at, window);
                QTest::touchEvent(window, touchScreen).release(1, elsewhere, window);
                break;
            case Input::MouseSlidOff:
                QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseMove(window, elsewhere);
                QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, elsewhere);
                break;
            case Input::FingerSlidOff:
                QTest::touchEvent(window, touchScreen).press(0, at, window);
                QTest::touchEvent(window, touchScreen).move(0, elsewhere, window);
                QTest::touchEvent(window, touchScreen).release(0, elsewhere, window);
                break;
            case Input::Space:
                window->findChild<QQuickItem *>(on)->forceActiveFocus();
                QTest::keyClick(window, Qt::Key_Space);
                break;
            }
            QCoreApplication::processEvents();
            QVERIFY(!closing.stop_held());
            QCOMPARE(window->property("stops").toInt(), stops);
            QCOMPARE(window->property("others").toInt(), others);
        }
        // Outside the close the window takes everything again.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, centreOf("other"));
        QTRY_COMPARE(window->property("others").toInt(), 1);
    }
};

QTEST_MAIN(TstStopOnlyInput)
#include "tst_stop_only_input.moc"
