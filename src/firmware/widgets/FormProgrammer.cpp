/*
 * Builds the firmware window's widgets at fixed positions, copies TProgrammerLink's view into them
 * after every change and passes each click, wrapped in Guarded, to the link or to the window's own
 * handlers. The link's OnChanged is tied to ShowView at creation and cleared in the destructor.
 * The Close button, the close box and Escape all end in closeEvent, which lets the link decide
 * whether the window may close and records whether the link was open. RunHandOver tests the main
 * window's link, frees its port for this window, runs the dialog modally and afterwards either
 * reopens the main link or leaves it closed.
 */
#include "firmware/widgets/FormProgrammer.h"

#include "platform/AfComPort.h"
#include "platform/Dialogs.h"
#include "firmware/FirmwareImage.h"
#include "firmware/widgets/FirmwareHandOver.h"
#include "app/widgets/FrameLogo.h"
#include "platform/widgets/HouseLook.h"
#include "platform/widgets/LinkoraApplication.h"
#include "firmware/ProgrammerLink.h"
#include "platform/widgets/WindowPlace.h"

#include <QAction>
#include <QBitmap>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {
const QColor GaugeColour(56, 190, 12);

// Auto-fill is needed for the palette's white Window colour to be painted behind the panel's
// children.
QWidget* WhitePanel(QWidget* parent, const char* name, const QRect& geometry)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, Qt::white);
    panel->setPalette(p);
    panel->setGeometry(geometry);
    return panel;
}

// Returns the same pointer, so creating, naming and storing a widget fit in one expression.
template <typename W> W* Named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Black, and any value the switch does not list, falls through to plain black.
QColor ToColor(TStatusColour colour)
{
    switch (colour) {
    case TStatusColour::Green:
        return QColor(0, 128, 0);
    case TStatusColour::Red:
        return QColor(255, 0, 0);
    case TStatusColour::Black:
        break;
    }
    return QColor(0, 0, 0);
}
} // namespace

TForm_Programmer::TForm_Programmer(TFirmwareImage& image, QWidget* owner)
    : QDialog(owner)
    , FImage(image)
    , FLink(std::make_unique<TProgrammerLink>(image))
{
    FormCreate();
}

TForm_Programmer::~TForm_Programmer()
{
    // Cleared first, so nothing the link does while it is being destroyed calls ShowView on a
    // window that is already being torn down.
    FLink->OnChanged = nullptr;
}

void TForm_Programmer::FormCreate()
{
    setObjectName(QStringLiteral("Form_Programmer"));
    // CustomizeWindowHint limits the frame to the listed hints: a title, a system menu and a close
    // box, with no minimise or maximise.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowCloseButtonHint);
    setFont(FormFont());
    setWindowTitle(QStringLiteral("Open"));
    // The task-bar text takes the caption the window has at its creation.
    TLinkoraApplication::SetTitle(windowTitle());
    BuildLayout();
    setFixedSize(ClientWidth, ClientHeight);
    CentreOnScreen(this, parentWidget());

    // Wired before the timer starts, so the first tick's changes already reach the widgets.
    FLink->OnChanged = [this] { ShowView(); };
    // Timer ticks run through Guarded, as the clicks below do.
    FLink->SetTickGuard([](const std::function<void()>& tick) { Guarded(tick); });
    FLink->Timer()->start();
    // Shows the initial view once, before any change has called OnChanged.
    ShowView();
    ShowImage();
}

void TForm_Programmer::BuildLayout()
{
    QWidget* left = WhitePanel(this, "Panel_Link", QRect(8, 8, 170, 96));
    Label_Caption = Named(new QLabel(QStringLiteral("Communication"), left), "Label_Caption");
    Label_Caption->setFont(FormFont(true));
    Label_Caption->setGeometry(8, 6, 154, 16);
    CheckBox1 = Named(new QCheckBox(QStringLiteral("Connected"), left), "CheckBox1");
    CheckBox1->setGeometry(8, 30, 154, 20);
    Label_ErrInfo = Named(new QLabel(left), "Label_ErrInfo");
    Label_ErrInfo->setGeometry(8, 56, 158, 32);
    Label_ErrInfo->setWordWrap(true);

    Lb_FWVer = Named(new QLabel(this), "Lb_FWVer");
    Lb_FWVer->setFont(FormFont(true));
    Lb_FWVer->setGeometry(8, 116, 170, 16);

    Img_Logo = Named(new QLabel(this), "Img_Logo");
    Img_Logo->setGeometry(
        20, ClientHeight - 8 - TFrame_Logo::ImageHeight, TFrame_Logo::ImageWidth, TFrame_Logo::ImageHeight);
    QPixmap logo = TFrame_Logo::DrawDefaultLogo();
    logo.setMask(logo.createMaskFromColor(QColor(212, 208, 200), Qt::MaskInColor));
    Img_Logo->setPixmap(logo);

    // The right panel starts 8 px after the left one (8 + 170 + 8 = 186) and stops 8 px short of
    // the right and bottom edges: 747 - 194 = 553 px wide.
    QWidget* right = WhitePanel(this, "Panel_File", QRect(186, 8, ClientWidth - 194, ClientHeight - 16));
    const int w = right->width();
    Button_OpenFile = Named(new QPushButton(QStringLiteral("Open File"), right), "Button_OpenFile");
    Button_OpenFile->setGeometry(8, 8, 100, 25);
    Memo_Path = Named(new QPlainTextEdit(right), "Memo_Path");
    Memo_Path->setGeometry(116, 6, w - 124, 44);
    Memo_Path->setReadOnly(true);
    Memo_Path->setFrameShape(QFrame::NoFrame);
    Memo_Path->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo_FromFile = Named(new QPlainTextEdit(right), "Memo_FromFile");
    Memo_FromFile->setGeometry(8, 56, w - 16, 340);
    Memo_FromFile->setReadOnly(true);
    Memo_FromFile->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo_FromFile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(12);
    Memo_FromFile->setFont(mono);

    Button_DelProgMem = Named(new QPushButton(QStringLiteral("Program Memory..."), right), "Button_DelProgMem");
    Button_DelProgMem->setGeometry(8, 408, 120, 25);
    Gauge1 = Named(new QProgressBar(right), "Gauge1");
    Gauge1->setGeometry(136, 410, w - 144, 21);
    Gauge1->setTextVisible(true);
    Gauge1->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: white; color: black; "
                                         "text-align: center; } QProgressBar::chunk { background: %1; }")
                              .arg(GaugeColour.name()));
    Label_Progress = Named(new QLabel(right), "Label_Progress");
    Label_Progress->setGeometry(8, 440, w - 16, 16);
    Button_Abort = Named(new QPushButton(QStringLiteral("Cancel"), right), "Button_Abort");
    // Close sits 8 px from the panel's right edge, and Cancel sits 8 px to the left of Close (78 +
    // 8 = 86).
    Button_Abort->setGeometry(w - 172, right->height() - 33, 78, 25);
    Button_Close = Named(new QPushButton(QStringLiteral("Close"), right), "Button_Close");
    Button_Close->setGeometry(w - 86, right->height() - 33, 78, 25);

    // Every handler runs inside Guarded, so its errors reach the program's handler instead of
    // passing through Qt's signal dispatch.
    connect(CheckBox1, &QCheckBox::clicked, this,
        [this](bool checked) { Guarded([this, checked] { FLink->CheckBox1Click(checked); }); });
    connect(Button_OpenFile, &QPushButton::clicked, this, [this] { Guarded([this] { Button_OpenFileClick(); }); });
    connect(Button_DelProgMem, &QPushButton::clicked, this,
        [this] { Guarded([this] { FLink->Button_DelProgMemClick(); }); });
    connect(Button_Abort, &QPushButton::clicked, this, [this] { Guarded([this] { FLink->Button_AbortClick(); }); });
    connect(Button_Close, &QPushButton::clicked, this, [this] { Guarded([this] { Button_CloseClick(); }); });
}

void TForm_Programmer::ShowView()
{
    const TProgrammerView& v = FLink->View();
    // Only a real difference is written, and setChecked does not emit clicked, so mirroring the
    // view never calls CheckBox1Click again.
    if (CheckBox1->isChecked() != v.Connected)
        CheckBox1->setChecked(v.Connected);
    Label_ErrInfo->setText(v.StatusText);
    QPalette p = Label_ErrInfo->palette();
    p.setColor(QPalette::WindowText, ToColor(v.StatusColour));
    Label_ErrInfo->setPalette(p);
    Lb_FWVer->setText(v.VersionText);
    Label_Progress->setText(v.ProgressText);
    Gauge1->setVisible(v.GaugeVisible);
    Gauge1->setMaximum(v.GaugeMax);
    // QProgressBar ignores a value outside its range, so the value is clamped: a progress of 35
    // with a maximum of 31 shows a full bar instead of a stale one.
    Gauge1->setValue(std::min(v.GaugeProgress, v.GaugeMax));
    Button_OpenFile->setEnabled(v.OpenFileEnabled);
    Button_Abort->setEnabled(v.AbortEnabled);
}

void TForm_Programmer::ShowImage()
{
    Memo_Path->setPlainText(FirmwarePathText(FImage));
    // A long path wraps; only then does the view need a scroll bar.
    Memo_Path->setVerticalScrollBarPolicy(
        Memo_Path->document()->lineCount() > 3 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    Memo_FromFile->setPlainText(FImage.DumpText());
}

void TForm_Programmer::Button_OpenFileClick()
{
    // The link rests while the user chooses and the file is read.
    FLink->Timer()->stop();
    // The timer is restarted on both paths, and the rethrow lets the caller's Guarded report the
    // error.
    try {
        if (OpenFirmwareFile(FImage))
            ShowImage();
    } catch (...) {
        FLink->Timer()->start();
        throw;
    }
    FLink->Timer()->start();
}

void TForm_Programmer::showEvent(QShowEvent* event)
{
    FLink->FormShow();
    QDialog::showEvent(event);
}

bool TForm_Programmer::FormCloseQuery()
{
    bool wasConnected = false;
    // A refusal leaves FWasConnected as it was, and the window stays open.
    if (!FLink->FormCloseQuery(wasConnected))
        return false;
    FWasConnected = wasConnected;
    return true;
}

void TForm_Programmer::Button_CloseClick()
{
    close();
}

void TForm_Programmer::closeEvent(QCloseEvent* event)
{
    // A close that arrives while the dialog is ending itself below is accepted without asking a
    // second time.
    if (FClosing) {
        event->accept();
        return;
    }
    bool mayClose = false;
    Guarded([&] { mayClose = FormCloseQuery(); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    FClosing = true;
    // The base reject ends exec(); the override would only call close() again.
    QDialog::reject();
    FClosing = false;
    event->accept();
}

void TForm_Programmer::reject()
{
    // Escape closes the window as the close box does, with the same question.
    close();
}

void TForm_Programmer::RunHandOver(TFirmwareHandOver& main, TForm_Programmer*& window)
{
    // The main link is opened first, to test it. If it is inactive or has timed out, a message is
    // shown and the main window is left as it was, apart from the menu item, which is re-enabled.
    main.SetLinkConnected(true);
    main.SetUpgradeEnabled(false);
    // Re-enables the upgrade item on every way out.
    const auto done = [&main] { main.SetUpgradeEnabled(true); };
    if (!main.LinkActive()) {
        Dialogs().Information(QStringLiteral("Communication port is inactive."));
        done();
        return;
    }
    if (main.LinkTimedOut()) {
        Dialogs().Information(QStringLiteral("Timeout."));
        done();
        return;
    }
    // Closes the main link and stops its polling, so the port is free for this window's link.
    main.SetLinkConnected(false);
    main.SetPolling(false);

    // Created on first use as a child of the main window, then reused by later hand-overs.
    if (!window)
        window = new TForm_Programmer(FirmwareImage(), main.HandOverWindow());
    window->setWindowTitle(QStringLiteral("LINKORA Tool - Upgrade SW"));
    TProgrammerLink& link = window->Link();
    link.Port()->SetPortName(main.LinkPortName());
    link.SetLinkBaudRate(main.LinkBaudRate());
    link.SetSlaveAddress(main.LinkSlaveAddress());
    // Reset so that a value left by an earlier hand-over cannot decide what happens after this
    // one.
    window->FWasConnected = false;
    // A failed open is reported but the window still shows. CheckBox1Click unticks the box again.
    Guarded([&link] { link.CheckBox1Click(true); });

    main.HandOverWindow()->hide();
    // Blocks until the window closes; the main window stays hidden meanwhile.
    window->exec();
    main.HandOverWindow()->show();

    // If this link was open when the window closed, the main link is reopened. Otherwise it stays
    // closed, and the menu offers Connect. Polling resumes in both cases.
    if (window->FWasConnected) {
        if (link.View().Connected)
            link.CheckBox1Click(false);
        main.SetLinkConnected(true);
    } else {
        main.ShowLinkClosed();
    }
    main.SetPolling(true);
    done();
}
