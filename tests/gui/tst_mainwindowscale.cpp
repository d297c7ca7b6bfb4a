// The main window on the screens technicians' laptops have, at the display scales they
// run: the window fits the work area, nothing is cut or scrolled, texts shrink with the
// layout; as drawn where it fits, and fitted again on another screen.
//
// The screens are those of the offscreen platform, one per case, side by side, each
// with the logical resolution of its display scale (120 dpi for 125 %, and so on).
// Run under an X server instead (QT_QPA_PLATFORM=xcb, QT_SCALE_FACTOR), the start-up
// case takes the server's screen as it is.

#include "Child.h"
#include "SettingsSandbox.h"
#include "TestSupport.h"
#include "comm/widgets/FrameKomunikace.h"
#include "platform/LayoutFit.h"
#include "platform/widgets/HouseLook.h"
#include "ui/widgets/FrameLineTab.h"
#include "ui/widgets/FrameSensorBox.h"
#include "ui/widgets/MainForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

namespace {
struct TScreenCase
{
    int Width;
    int Height;
    int Percent;
    // The layout fits as drawn: the window, 1215 x 703 in the platform's thin frame, is
    // smaller than the screen in logical pixels.
    bool AsDrawn;
};

// The common panels at the common scales; the first lies at the origin, where a new
// window opens.
const TScreenCase ScreenCases[] = {
    {1920, 1080, 100, true},
    {1920, 1080, 125, true},
    {1920, 1080, 150, true},
    {1920, 1080, 175, false},
    {1920, 1080, 200, false},
    {1600, 900, 100, true},
    {1600, 900, 125, true},
    {1600, 900, 150, false},
    {1600, 900, 175, false},
    {1600, 900, 200, false},
    {1366, 768, 100, true},
    {1366, 768, 125, false},
    {1366, 768, 150, false},
    {1366, 768, 175, false},
    {1366, 768, 200, false},
};

QString ScreenName(const TScreenCase& c)
{
    return QStringLiteral("%1x%2 at %3%").arg(c.Width).arg(c.Height).arg(c.Percent);
}

// The offscreen platform's screens, written before the application starts.
QByteArray ScreensConfiguration()
{
    QJsonArray screens;
    int x = 0;
    for (const TScreenCase& c : ScreenCases) {
        screens.append(QJsonObject {{QStringLiteral("name"), ScreenName(c)}, {QStringLiteral("x"), x},
            {QStringLiteral("y"), 0}, {QStringLiteral("width"), c.Width}, {QStringLiteral("height"), c.Height},
            {QStringLiteral("logicalDpi"), 96 * c.Percent / 100}, {QStringLiteral("logicalBaseDpi"), 96},
            {QStringLiteral("dpr"), 1.0}});
        x += c.Width + 100;
    }
    return QJsonDocument(QJsonObject {{QStringLiteral("screens"), screens}}).toJson();
}

QScreen* ScreenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    qFatal("no screen named \"%s\"", qPrintable(name));
}

QRect RectIn(const QWidget* w, const QWidget* window)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

// Shown whole: visible, and inside everything it lies in up to the window, so that no
// panel or scroll area cuts it.
QString CutOff(const QWidget* w, const QWidget* window)
{
    if (!w->isVisible())
        return QStringLiteral("%1 is hidden").arg(w->objectName());
    for (const QWidget* outer = w->parentWidget(); outer; outer = outer->parentWidget()) {
        if (!outer->rect().contains(RectIn(w, outer)))
            return QStringLiteral("%1 is cut by %2").arg(w->objectName(), outer->objectName());
        if (outer == window)
            break;
    }
    return {};
}

QList<QWidget*> Panels(const TMainForm& form)
{
    QList<QWidget*> panels;
    for (const char* name : {"Client/Panel1", "Frame_Komunikace1", "Pan_GWYSettingsHead", "Pan_GWYSettings",
             "Label_SWVer", "Label_HWVer", "Frame_Logo1", "Frame_LineTab1", "Frame_LineTab2", "StatusBar"})
        panels << Child<QWidget>(&form, name);
    for (TFrame_SensorBox* box : form.Boxes())
        panels << box;
    return panels;
}

// Every control's place and font, to tell the layout as drawn from another.
QStringList LayoutOf(const TMainForm& form)
{
    QStringList lines;
    for (const QWidget* w : form.findChildren<QWidget*>()) {
        if (w->isWindow() || w->window() != &form || w->objectName().startsWith(QLatin1String("qt_")))
            continue;
        const QRect r = w->geometry();
        lines << QStringLiteral("%1 %2,%3 %4x%5 %6 %7")
                     .arg(w->objectName())
                     .arg(r.x())
                     .arg(r.y())
                     .arg(r.width())
                     .arg(r.height())
                     .arg(w->font().toString())
                     .arg(w->style() == QApplication::style());
    }
    return lines;
}

void ShowOn(TMainForm& form, QScreen* screen)
{
    form.setScreen(screen);
    form.move(screen->availableGeometry().topLeft());
    form.ShowPlaced();
}
} // namespace

class TestMainWindowScale : public QObject
{
    Q_OBJECT

    std::unique_ptr<TRecordingDialogs> FDialogs;

    // Everything the user needs to see is on the screen, drawn to one scale that keeps it legible.
    static void CheckFits(TMainForm& form, QScreen* screen)
    {
        QCOMPARE(form.screen(), screen);
        const QRect workArea = screen->availableGeometry();
        QVERIFY2(workArea.contains(form.frameGeometry()),
            qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside the work area %5x%6")
                           .arg(form.frameGeometry().x())
                           .arg(form.frameGeometry().y())
                           .arg(form.frameGeometry().width())
                           .arg(form.frameGeometry().height())
                           .arg(workArea.width())
                           .arg(workArea.height())));
        QVERIFY(!form.isMaximized());
        QVERIFY(!form.findChild<QScrollArea*>(QStringLiteral("ClientScroll")));
        QCOMPARE(Child<QWidget>(&form, "Client")->parentWidget(), &form);

        QCOMPARE(form.Boxes().size(), 40);
        for (QWidget* panel : Panels(form)) {
            const QString cut = CutOff(panel, &form);
            QVERIFY2(cut.isEmpty(), qPrintable(cut));
        }
        QMenuBar* bar = form.menuBar();
        QVERIFY2(CutOff(bar, &form).isEmpty(), qPrintable(CutOff(bar, &form)));
        for (QAction* action : bar->actions()) {
            if (!action->isVisible())
                continue;
            QVERIFY2(!bar->actionGeometry(action).isEmpty() && bar->rect().contains(bar->actionGeometry(action)),
                qPrintable(action->text()));
        }
        if (auto* more = bar->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button")))
            QVERIFY(!more->isVisible());

        // One scale for the whole layout, and the largest that fits.
        const double scale = form.LayoutScale();
        QVERIFY(scale > 0 && scale <= 1);
        QCOMPARE(Child<QWidget>(&form, "Client")->size(),
            QSize(ScaledLength(TMainForm::ClientWidth, scale),
                ScaledLength(TMainForm::ClientHeight - TMainForm::StatusBarHeight, scale)));
        for (const TFrame_SensorBox* box : form.Boxes()) {
            QVERIFY(qAbs(box->width() - TFrame_SensorBox::BoxWidth * scale) <= 1);
            QVERIFY(qAbs(box->height() - TFrame_SensorBox::BoxHeight * scale) <= 1);
        }
        QVERIFY2(FillsWorkArea(form, screen), "the window could be drawn larger");

        // Texts shrink with their boxes, and no further than the eye can follow.
        QVERIFY(scale * screen->devicePixelRatio() >= MinimumLegibleScale);
        const QLabel* romCode = Child<QLabel>(form.Boxes().first(), "Label_ROMCode");
        QVERIFY2(qAbs(romCode->fontInfo().pixelSize() - 11 * scale) <= 1,
            qPrintable(QString::number(romCode->fontInfo().pixelSize())));
        QList<const QLabel*> captions {
            Child<QLabel>(&form, "Client/Panel1/Label1"), Child<QLabel>(&form, "Pan_GWYSettingsHead/Label_Caption")};
        for (const QLabel* label : Child<QWidget>(&form, "Frame_Komunikace1")->findChildren<QLabel*>())
            if (!label->text().isEmpty() && !label->wordWrap())
                captions << label;
        for (const TFrame_SensorBox* box : form.Boxes())
            captions << Child<QLabel>(box, "Label_Channel");
        for (const QLabel* label : std::as_const(captions))
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
                qPrintable(label->text() + QStringLiteral(" does not fit")));
        for (const QComboBox* list : Child<QWidget>(&form, "Frame_Komunikace1")->findChildren<QComboBox*>()) {
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.frame = list->hasFrame();
            option.currentText = list->currentText();
            const QRect text
                = list->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, list);
            QVERIFY2(list->fontMetrics().horizontalAdvance(list->currentText()) <= text.width(),
                qPrintable(list->currentText() + QStringLiteral(" does not fit")));
        }
    }

    // Drawn as large as it fits: as drawn, or filling the work area's width or height.
    static bool FillsWorkArea(const TMainForm& form, const QScreen* screen)
    {
        const QRect workArea = screen->availableGeometry();
        return form.LayoutScale() == 1.0 || form.frameGeometry().width() >= 0.97 * workArea.width()
            || form.frameGeometry().height() >= 0.97 * workArea.height();
    }

    static bool OnTheTestScreens() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

private slots:
    void init() { FDialogs = std::make_unique<TRecordingDialogs>(); }
    void cleanup() { FDialogs.reset(); }

    void opensFitted()
    {
        // As the program starts: laid out for its screen before it is shown.
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        QScreen* screen = form.screen();
        QVERIFY(!form.OpensMaximized());
        form.ShowPlaced();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Without a window manager no frame is drawn; the window is fitted anew once that shows.
        QTRY_VERIFY_WITH_TIMEOUT(FillsWorkArea(form, screen), 5000);
        CheckFits(form, screen);
    }

    void fitsEveryCommonScreen_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<bool>("asDrawn");
        for (const TScreenCase& c : ScreenCases)
            QTest::newRow(qPrintable(ScreenName(c))) << ScreenName(c) << c.AsDrawn;
    }
    void fitsEveryCommonScreen()
    {
        if (!OnTheTestScreens())
            QSKIP("needs the offscreen platform's screens");
        QFETCH(QString, screen);
        QFETCH(bool, asDrawn);
        QScreen* target = ScreenNamed(screen);
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        ShowOn(form, target);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        CheckFits(form, target);
        QCOMPARE(form.LayoutScale() == 1.0, asDrawn);
        if (asDrawn) {
            QCOMPARE(RectIn(Child<QWidget>(&form, "Frame_LineTab2"), Child<QWidget>(&form, "Client")),
                QRect(698, 0, 512, 662));
            QCOMPARE(Child<QLabel>(form.Boxes().first(), "Label_ROMCode")->font(), FormFont(false));
            QCOMPARE(form.Boxes().first()->style(), QApplication::style());
        }
    }

    void fitsAgainOnAnotherScreen_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("large to small") << "1920x1080 at 100%"
                                        << "1366x768 at 200%";
        QTest::newRow("between scales") << "1600x900 at 150%"
                                        << "1366x768 at 125%";
        QTest::newRow("small to large") << "1366x768 at 175%"
                                        << "1920x1080 at 125%";
    }
    void fitsAgainOnAnotherScreen()
    {
        if (!OnTheTestScreens())
            QSKIP("needs the offscreen platform's screens");
        QFETCH(QString, from);
        QFETCH(QString, to);
        QScreen* first = ScreenNamed(from);
        QScreen* second = ScreenNamed(to);
        TMainForm form;
        form.SetSaveSettingsOnDestroy(false);
        ShowOn(form, first);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QStringList before = LayoutOf(form);

        // Dragged there by its caption: its middle is on the other screen, the rest sticks out.
        form.move(second->availableGeometry().topLeft() + QPoint(20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(form.screen(), second, 5000);
        CheckFits(form, second);

        // Back where it came from, the window is as it was there.
        form.move(first->availableGeometry().topLeft() + QPoint(20, 20));
        QTRY_COMPARE_WITH_TIMEOUT(form.screen(), first, 5000);
        CheckFits(form, first);
        QCOMPARE(LayoutOf(form), before);
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir sandbox;
    UseSandboxFolders(sandbox);
    if (qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")) == QLatin1String("offscreen")) {
        QFile config(sandbox.filePath(QStringLiteral("screens.json")));
        if (!config.open(QIODevice::WriteOnly) || config.write(ScreensConfiguration()) < 0)
            qFatal("cannot write the screens' configuration");
        config.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
    }
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    QTEST_SET_MAIN_SOURCE_PATH
    TestMainWindowScale tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_mainwindowscale.moc"
