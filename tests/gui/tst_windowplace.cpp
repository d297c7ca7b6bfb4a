// Where the program's windows open on a desktop of two screens: the main one of 1600 x
// 1000 pixels, as in the report of windows opening below its edge, and a second to its
// right. Every window lies wholly on the main window's screen; the trend and traffic
// windows come back where they were, and from a place off every screen onto the main one.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "app/widgets/DlgAbout.h"
#include "app/widgets/FormProgressDialog.h"
#include "firmware/FirmwareImage.h"
#include "firmware/widgets/FormProgrammer.h"
#include "monitor/widgets/FormTraffic.h"
#include "monitor/widgets/FormTrends.h"
#include "monitor/widgets/MonitorViews.h"
#include "platform/widgets/WindowPlace.h"
#include "ui/widgets/DlgGWYSettings.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/MaskInputBox.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTimer>
#include <functional>

namespace {
const QRect MainScreen(0, 0, 1600, 1000);
const QRect SecondScreen(1600, 0, 1280, 1024);

// The outer rectangle as the window manager would draw it: the real frame once there is
// one, otherwise at least the frame the program assumes.
QRect Outer(const QWidget* w)
{
    return QRect(w->pos(), w->size().grownBy(WindowFrameMargins(w))).united(w->frameGeometry());
}

// Runs open, which shows a modal window; returns that window's outer rectangle and closes
// it. A window that never comes is closed by the deadline and fails the test.
QRect ModalOuter(const std::function<void()>& open)
{
    QRect seen;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
            seen = Outer(modal);
            modal->close();
        }
    });
    poll.start();
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    deadline.start(10000);
    open();
    return seen;
}

void Remember(const char* window, const QRect& place)
{
    QSettings settings = ProgramSettings();
    settings.beginGroup(QStringLiteral("Windows"));
    const QString name = QString::fromLatin1(window);
    settings.setValue(name + QStringLiteral("Left"), place.left());
    settings.setValue(name + QStringLiteral("Top"), place.top());
    settings.setValue(name + QStringLiteral("Width"), place.width());
    settings.setValue(name + QStringLiteral("Height"), place.height());
}
} // namespace

class TestWindowPlace : public QObject
{
    Q_OBJECT

    std::unique_ptr<TMainForm> NewMainForm(const QPoint& at)
    {
        auto form = std::make_unique<TMainForm>();
        form->SetSaveSettingsOnDestroy(false);
        form->ShowPlaced();
        form->move(at);
        return form;
    }

private slots:
    void initTestCase()
    {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QCOMPARE(screens[0]->availableGeometry(), MainScreen);
        QCOMPARE(screens[1]->availableGeometry(), SecondScreen);
    }

    void init() { ProgramSettings().clear(); }

    // The main window hangs over the bottom right corner of its screen: a window centred
    // on it would reach past both edges.
    void everyWindowLiesOnTheMainWindowsScreen_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("trends") << "trends";
        QTest::newRow("traffic") << "traffic";
        QTest::newRow("gateway settings") << "settings";
        QTest::newRow("about") << "about";
        QTest::newRow("progress") << "progress";
        QTest::newRow("recorder options") << "recorder";
        QTest::newRow("ROM code entry") << "rom";
        QTest::newRow("firmware update") << "firmware";
    }
    void everyWindowLiesOnTheMainWindowsScreen()
    {
        QFETCH(QString, window);
        TRecordingDialogs dialogs;
        const std::unique_ptr<TMainForm> form = NewMainForm(QPoint(900, 600));
        QCOMPARE(form->screen()->availableGeometry(), MainScreen);
        QRect outer;
        if (window == QLatin1String("trends")) {
            Child<QAction>(form.get(), "Trends1")->trigger();
            outer = Outer(form->MonitorViews()->TrendsWindow());
        } else if (window == QLatin1String("traffic")) {
            Child<QAction>(form.get(), "TrafficMonitor1")->trigger();
            outer = Outer(form->MonitorViews()->TrafficWindow());
        } else if (window == QLatin1String("settings")) {
            auto* settings = Child<TdlgGWYSettings>(form.get(), "dlgGWYSettings");
            settings->ShowNonModal();
            outer = Outer(settings);
            settings->hide();
        } else if (window == QLatin1String("about")) {
            outer = ModalOuter([&] { Child<QAction>(form.get(), "About1")->trigger(); });
        } else if (window == QLatin1String("progress")) {
            TForm_ProgressDialog* progress = form->ProgressDialog();
            progress->show();
            progress->CentreOnOwner();
            outer = Outer(progress);
            progress->hide();
        } else if (window == QLatin1String("recorder")) {
            outer = ModalOuter([&] { Child<QAction>(form.get(), "RecordOptions1")->trigger(); });
        } else if (window == QLatin1String("rom")) {
            form->activateWindow();
            QApplication::setActiveWindow(form.get());
            outer = ModalOuter([] {
                QString text;
                InputROMCode(QStringLiteral("ROM code"), QStringLiteral("Enter the ROM code"), text);
            });
        } else if (window == QLatin1String("firmware")) {
            TFirmwareImage image;
            TForm_Programmer programmer(image, form.get());
            outer = Outer(&programmer);
            // Centred on the screen, as it always was.
            QVERIFY((programmer.geometry().center() - MainScreen.center()).manhattanLength() <= 2);
        }
        QVERIFY(!outer.isEmpty());
        QVERIFY2(MainScreen.contains(outer),
            qPrintable(
                QStringLiteral("%1,%2 %3x%4").arg(outer.x()).arg(outer.y()).arg(outer.width()).arg(outer.height())));
    }

    // On the second screen the windows follow the main window there.
    void windowsFollowTheMainWindowToItsScreen()
    {
        TRecordingDialogs dialogs;
        const std::unique_ptr<TMainForm> form = NewMainForm(SecondScreen.topLeft() + QPoint(900, 600));
        QCOMPARE(form->screen()->availableGeometry(), SecondScreen);
        Child<QAction>(form.get(), "Trends1")->trigger();
        QVERIFY(SecondScreen.contains(Outer(form->MonitorViews()->TrendsWindow())));
        QVERIFY(SecondScreen.contains(ModalOuter([&] { Child<QAction>(form.get(), "About1")->trigger(); })));
        TFirmwareImage image;
        TForm_Programmer programmer(image, form.get());
        QVERIFY(SecondScreen.contains(Outer(&programmer)));
    }

    // Size and place kept at closing come back at the next start, on either screen.
    void trendAndTrafficWindowsComeBackWhereTheyWere()
    {
        TRecordingDialogs dialogs;
        const QRect trendsPlace(120, 80, 900, 500);
        const QRect trafficPlace(1700, 150, 1000, 600);
        {
            const std::unique_ptr<TMainForm> form = NewMainForm(QPoint(100, 100));
            Child<QAction>(form.get(), "Trends1")->trigger();
            Child<QAction>(form.get(), "TrafficMonitor1")->trigger();
            TFormTrends* trends = form->MonitorViews()->TrendsWindow();
            trends->resize(trendsPlace.size());
            trends->move(trendsPlace.topLeft());
            trends->close(); // closed by the user
            TFormTraffic* traffic = form->MonitorViews()->TrafficWindow();
            traffic->resize(trafficPlace.size());
            traffic->move(trafficPlace.topLeft());
            // Still open when the program ends.
        }
        const std::unique_ptr<TMainForm> form = NewMainForm(QPoint(100, 100));
        Child<QAction>(form.get(), "Trends1")->trigger();
        Child<QAction>(form.get(), "TrafficMonitor1")->trigger();
        TFormTrends* trends = form->MonitorViews()->TrendsWindow();
        QCOMPARE(QRect(trends->pos(), trends->size()), trendsPlace);
        TFormTraffic* traffic = form->MonitorViews()->TrafficWindow();
        QCOMPARE(QRect(traffic->pos(), traffic->size()), trafficPlace);

        // Closed and opened again within the run: where the user left it.
        trends->move(300, 200);
        trends->close();
        Child<QAction>(form.get(), "Trends1")->trigger();
        QCOMPARE(trends->pos(), QPoint(300, 200));
    }

    // A place kept from another desktop: reaching below the screen's edge (the report), on
    // a screen that is gone, or larger than the screen.
    void placeOffTheScreensComesBackOnTheMainOne_data()
    {
        QTest::addColumn<QRect>("kept");
        QTest::addColumn<bool>("sizeKept");
        QTest::newRow("below the edge") << QRect(200, 455, 1000, 560) << true;
        QTest::newRow("screen gone") << QRect(5000, 3000, 900, 500) << true;
        QTest::newRow("screen above gone") << QRect(100, -1500, 900, 500) << true;
        QTest::newRow("larger than the screen") << QRect(-200, -100, 2400, 1300) << false;
    }
    void placeOffTheScreensComesBackOnTheMainOne()
    {
        QFETCH(QRect, kept);
        QFETCH(bool, sizeKept);
        TRecordingDialogs dialogs;
        Remember("Trends", kept);
        Remember("Traffic", kept);
        const std::unique_ptr<TMainForm> form = NewMainForm(QPoint(100, 100));
        Child<QAction>(form.get(), "Trends1")->trigger();
        Child<QAction>(form.get(), "TrafficMonitor1")->trigger();
        for (QWidget* w : {static_cast<QWidget*>(form->MonitorViews()->TrendsWindow()),
                 static_cast<QWidget*>(form->MonitorViews()->TrafficWindow())}) {
            QVERIFY2(MainScreen.contains(Outer(w)), qPrintable(w->objectName()));
            if (sizeKept)
                QCOMPARE(w->size(), kept.size());
        }
        if (kept.left() == 200)
            QCOMPARE(form->MonitorViews()->TrendsWindow()->x(), 200); // moved up only
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir sandbox;
    UseSandboxFolders(sandbox);
    // The offscreen platform with the two screens of these tests.
    const QString screens = sandbox.filePath(QStringLiteral("screens.json"));
    QFile file(screens);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(R"({"windowFrameMargins": true, "screens": [
            {"name": "Main", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
            {"name": "Second", "x": 1600, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
            < 0)
        return 1;
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens));
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    TestWindowPlace tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_windowplace.moc"
