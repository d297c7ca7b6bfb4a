// The about dialog's contents, links and placement, and the progress dialog's frame.

#include "app/widgets/DlgAbout.h"
#include "app/widgets/FormProgressDialog.h"
#include "platform/widgets/ShellOpen.h"

#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestAboutProgress : public QObject
{
    Q_OBJECT
private slots:
    // Checks the dialog's fixed texts, size and default button. It also requires each link's
    // target to be built from its shown text, with the tooltip repeating that target, so editing a
    // link's text changes where it leads.
    void aboutShowsIdentityAndContact()
    {
        TdlgAboutZotrano about;
        QCOMPARE(about.windowTitle(), QStringLiteral("About LINKORA Tool"));
        QCOMPARE(about.size(), QSize(364, 422));
        QCOMPARE(about.Lb_AppName->text(), QStringLiteral("LINKORA Tool"));
        QCOMPARE(about.Lb_AppVer->text(), QStringLiteral("V1.09.3"));
        QCOMPARE(about.Lb_Date->text(), QStringLiteral("2019-11-20"));
        QCOMPARE(
            about.Lb_AppDescription->text(), QStringLiteral("Configuration tool for gateway 1-Wire / Modbus RTU."));
        QVERIFY(about.Lb_AppDescription->wordWrap());
        // Until a maker supplies theirs, the contact data sits on reserved example domains.
        QVERIFY(about.iHyperLink1->text().endsWith(QStringLiteral("@example.com")));
        QVERIFY(about.iHyperLink2->text().contains(QStringLiteral("example.org")));
        // The mail link's target is its text with a mailto: scheme in front. The web link's target
        // is its text with an English-language query appended.
        QCOMPARE(about.iHyperLink1->Target(), QStringLiteral("mailto:") + about.iHyperLink1->text());
        QCOMPARE(about.iHyperLink1->toolTip(), about.iHyperLink1->Target());
        QCOMPARE(about.iHyperLink2->Target(), about.iHyperLink2->text() + QStringLiteral("/?userLang=en"));
        QCOMPARE(about.iHyperLink2->toolTip(), about.iHyperLink2->Target());
        QVERIFY(about.SevBtn_OK->isDefault());
        // Only the first image of the list is checked, and it must be 240 x 53.
        QCOMPARE(about.CompressedImageList1.first().size(), QSize(240, 53));
        QVERIFY(!about.Lb_CompanyName->text().isEmpty());
        QVERIFY(about.Lb_Copyright->text().contains(QStringLiteral("Copyright")));
    }

    // Swaps in a recording shell opener so clicks only collect targets and launch nothing; it is
    // cleared again at the end so later tests get the default opener.
    void linkColoursAndClick()
    {
        QStringList opened;
        SetShellOpener([&opened](const QString& target) {
            opened << target;
            return false; // a target the desktop cannot open does nothing visible
        });
        TdlgAboutZotrano about;
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        TiHyperLink* web = about.iHyperLink2;
        // A link is blue at rest, turns red while the button is held, and returns to blue on
        // release.
        QCOMPARE(web->palette().color(QPalette::WindowText), QColor(0, 0, 238));
        QVERIFY(web->font().underline());
        QCOMPARE(web->cursor().shape(), Qt::PointingHandCursor);
        QTest::mousePress(web, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(web->palette().color(QPalette::WindowText), QColor(238, 0, 0));
        QTest::mouseRelease(web, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(web->palette().color(QPalette::WindowText), QColor(0, 0, 238));
        QTest::mouseClick(about.iHyperLink1, Qt::LeftButton, {}, QPoint(5, 5));
        // The press and release on the web link count as a single open, followed by the mail
        // link's click. Two entries in this order show that each full click opens its target
        // exactly once.
        QCOMPARE(opened, QStringList({web->Target(), about.iHyperLink1->Target()}));
        SetShellOpener(nullptr);
    }

    // ShowCentred runs the dialog modally and returns its result. The zero-delay timer fires
    // inside that modal loop, records where the dialog sits and clicks OK to end it. The same
    // dialog object is shown twice to prove it is centred again after the owner moves.
    void aboutIsCentredOnTheMainWindowEachTime()
    {
        QMainWindow main;
        main.setGeometry(100, 100, 800, 600);
        main.show();
        auto* about = new TdlgAboutZotrano(&main);
        QPoint firstCentre;
        // The timer's context is the dialog, so the lambda is dropped if the dialog is gone before
        // it fires.
        QTimer::singleShot(0, about, [&] {
            firstCentre = about->geometry().center();
            about->SevBtn_OK->click();
        });
        QCOMPARE(about->ShowCentred(), int(QDialog::Accepted));
        // Centred on the owner's frame, including its title bar; two pixels of slack absorb
        // half-pixel rounding.
        QVERIFY((firstCentre - main.frameGeometry().center()).manhattanLength() <= 2);

        // Moved where the centred dialog still lies wholly on the screen (800 x 800).
        main.move(200, 150);
        QPoint secondCentre;
        QTimer::singleShot(0, about, [&] {
            secondCentre = about->geometry().center();
            about->SevBtn_OK->click();
        });
        about->ShowCentred();
        QVERIFY((secondCentre - main.frameGeometry().center()).manhattanLength() <= 2);
        // Two modal runs leave the dialog's contents as they were.
        QCOMPARE(about->Lb_AppVer->text(), QStringLiteral("V1.09.3"));
    }

    void progressDialogHasNoCloseBoxAndStaysOnTop()
    {
        QMainWindow main;
        main.setGeometry(50, 50, 900, 700);
        main.show();
        TForm_ProgressDialog progress(&main);
        QCOMPARE(progress.size(), QSize(442, 65));
        const Qt::WindowFlags flags = progress.windowFlags();
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        // Before SetMaximum is called, the gauge runs from 0 to 252 and starts empty.
        QCOMPARE(progress.Gauge1->maximum(), 252);
        QCOMPARE(progress.Gauge1->value(), 0);
        QCOMPARE(progress.Gauge1->size(), QSize(400, 17));
        QVERIFY(progress.Label_Progress->text().isEmpty());

        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        // Neither the close request nor Escape takes it away.
        QVERIFY(!progress.close());
        QTest::keyClick(&progress, Qt::Key_Escape);
        QVERIFY(progress.isVisible());
        progress.CentreOnOwner();
        // Centred to within the rounding of odd sizes.
        QVERIFY((progress.geometry().center() - main.frameGeometry().center()).manhattanLength() <= 4);
        progress.SetMaximum(40);
        progress.SetProgress(12);
        progress.SetText(QStringLiteral("Writing"));
        QCOMPARE(progress.Gauge1->value(), 12);
        // Lime bar on white.
        const QImage bar = progress.Gauge1->grab().toImage();
        QCOMPARE(bar.pixelColor(5, 8), QColor(0, 255, 0));
        QCOMPARE(bar.pixelColor(395, 8), QColor(255, 255, 255));
        progress.hide();
    }
};

QTEST_MAIN(TestAboutProgress)
#include "tst_aboutprogress.moc"
