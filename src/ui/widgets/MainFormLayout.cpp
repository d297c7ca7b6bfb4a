// The main window's controls, laid out at the fixed positions the layout was drawn
// with, its menu and status bar, and its placement on the screen.

#include "ui/widgets/MainForm.h"

#include "app/widgets/FrameLogo.h"
#include "comm/widgets/FrameKomunikace.h"
#include "platform/HintText.h"
#include "platform/LayoutFit.h"
#include "platform/WindowPlacement.h"
#include "platform/widgets/ControlHint.h"
#include "platform/widgets/HouseLook.h"
#include "platform/widgets/LayoutScaler.h"
#include "platform/widgets/LinkoraApplication.h"
#include "platform/widgets/WindowPlace.h"
#include "ui/widgets/FrameFindNewTab.h"
#include "ui/widgets/FrameLineTab.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

namespace {
// How long after the window is shown the system has drawn its frame, if it draws one.
constexpr int FrameSettleMs = 300;

// A heading of the left column: white bold text on the hot-light colour.
QWidget* Heading(QWidget* parent, const char* panelName, const char* labelName, const char* text, QLabel*& label)
{
    // A child widget is drawn transparent over its parent unless it fills its own background, so
    // without setAutoFillBackground the hot-light Window colour would never show.
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(panelName));
    panel->setAutoFillBackground(true);
    QPalette p = panel->palette();
    p.setColor(QPalette::Window, ToColor(ClHotLight));
    p.setColor(QPalette::WindowText, Qt::white);
    panel->setPalette(p);
    // The label goes back to the caller through the reference parameter, so one call fills both
    // the panel and the member that names its label (Label1, Label_Caption). The label's 154 by 28
    // matches the geometry every caller gives the panel, so the centred text fills the heading.
    label = new QLabel(QString::fromLatin1(text), panel);
    label->setObjectName(QString::fromLatin1(labelName));
    label->setFont(FormFont(true));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(0, 0, 154, 28);
    return panel;
}

QAction* Item(QMenu* menu, const char* name, const char* text, const QKeySequence& shortcut = {})
{
    // The object name is what tests look the action up by, so it must stay as given. An empty key
    // sequence, the default, leaves the action with no shortcut.
    auto* action = menu->addAction(QString::fromLatin1(text));
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

void SetActionHint(QAction* action, const QString& hint)
{
    // The hints passed in have a short part and a long part around '|', and either part may be
    // empty, as in the Upgrade SW hint, which has only a long part.
    action->setToolTip(HintTooltip(hint));
    action->setStatusTip(HintStatusText(hint));
}
} // namespace

void TMainForm::BuildLayout()
{
    // The client is fixed at 1211 by 662. The status bar's 19 is taken off the 681 because the
    // status bar sits below the central widget, not inside it. Every geometry below is in the
    // client's or a child panel's coordinates.
    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    Client->setFixedSize(ClientWidth, ClientHeight - StatusBarHeight);

    Panel1 = Heading(Client, "Panel1", "Label1", "Communication", Label1);
    Panel1->setGeometry(8, 2, 154, 28);

    Frame_Komunikace1 = new TFrame_Komunikace(Client);
    Frame_Komunikace1->setObjectName(QStringLiteral("Frame_Komunikace1"));
    Frame_Komunikace1->setGeometry(8, 30, 154, 234);

    Pan_GWYSettingsHead = Heading(Client, "Pan_GWYSettingsHead", "Label_Caption", "Port settings", Label_Caption);
    Pan_GWYSettingsHead->setGeometry(8, 264, 154, 28);
    // The Port settings heading and its panel are made hidden, and nothing in this file shows
    // them.
    Pan_GWYSettingsHead->hide();

    Pan_GWYSettings = new QWidget(Client);
    Pan_GWYSettings->setObjectName(QStringLiteral("Pan_GWYSettings"));
    Pan_GWYSettings->setGeometry(8, 292, 154, 37);
    Pan_GWYSettings->hide();
    SpdBtn_GWYSettings = new QToolButton(Pan_GWYSettings);
    SpdBtn_GWYSettings->setObjectName(QStringLiteral("SpdBtn_GWYSettings"));
    SpdBtn_GWYSettings->setText(QStringLiteral("Edit"));
    SpdBtn_GWYSettings->setGeometry(39, 6, 76, 25);
    SpdBtn_GWYSettings->setCursor(Qt::PointingHandCursor);
    SetControlHint(SpdBtn_GWYSettings, QStringLiteral("RS485 and RS232 configuration"));
    // The click runs its handler inside Guarded, the same way BuildMenu's bind wraps every menu
    // handler.
    connect(
        SpdBtn_GWYSettings, &QToolButton::clicked, this, [this] { Guarded([this] { SpdBtn_GWYSettingsClick(); }); });

    Label_SWVer = new QLabel(Client);
    Label_SWVer->setObjectName(QStringLiteral("Label_SWVer"));
    Label_SWVer->setFont(FormFont(true));
    Label_SWVer->setGeometry(8, 560, 170, 15);
    Label_HWVer = new QLabel(Client);
    Label_HWVer->setObjectName(QStringLiteral("Label_HWVer"));
    Label_HWVer->setFont(FormFont(true));
    Label_HWVer->setGeometry(8, 575, 170, 15);

    Frame_Logo1 = new TFrame_Logo(Client);
    Frame_Logo1->setObjectName(QStringLiteral("Frame_Logo1"));
    Frame_Logo1->setGeometry(0, 594, 180, 66);

    Panel_MainTable = new QWidget(Client);
    Panel_MainTable->setObjectName(QStringLiteral("Panel_MainTable"));
    // The table panel takes the client's full height of 662 and its width from x 180 to 1210. The
    // left column, at x 8 and 154 wide, ends well before it.
    Panel_MainTable->setGeometry(180, 0, 1030, 662);
    Frame_LineTab1 = new TFrame_LineTab(1, Panel_MainTable);
    Frame_LineTab1->setObjectName(QStringLiteral("Frame_LineTab1"));
    Frame_LineTab1->move(0, 0);
    Frame_LineTab2 = new TFrame_LineTab(2, Panel_MainTable);
    Frame_LineTab2->setObjectName(QStringLiteral("Frame_LineTab2"));
    Frame_LineTab2->move(1030 - TFrame_LineTab::TabWidth, 0);
    // Each search window lies over the other line's table, so that the line being
    // searched stays in view beside it.
    Frame_FindNewTab1 = new TFrame_FindNewTab(1, Panel_MainTable);
    Frame_FindNewTab1->setObjectName(QStringLiteral("Frame_FindNewTab1"));
    Frame_FindNewTab1->move(1030 - TFrame_FindNewTab::TabWidth, 0);
    Frame_FindNewTab1->hide();
    Frame_FindNewTab2 = new TFrame_FindNewTab(2, Panel_MainTable);
    Frame_FindNewTab2->setObjectName(QStringLiteral("Frame_FindNewTab2"));
    Frame_FindNewTab2->move(0, 0);
    // Both search windows start hidden and overlap the line tables, so only the search code
    // decides when one covers a table.
    Frame_FindNewTab2->hide();

    // PlaceWindow's maximized path takes this widget back with takeCentralWidget to put it in a
    // scroll area, so BuildLayout has to run before PlaceWindow.
    setCentralWidget(Client);
}

void TMainForm::BuildMenu()
{
    QMenuBar* bar = menuBar();
    // Each action's triggered signal calls the given member function through Guarded. The member
    // pointer is captured by value, so one lambda shape serves every handler in the menu.
    const auto bind = [this](QAction* action, void (TMainForm::*handler)()) {
        connect(
            action, &QAction::triggered, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
    };

    File1 = bar->addMenu(QStringLiteral("File"));
    File1->setObjectName(QStringLiteral("File1"));
    Import1 = Item(File1, "Import1", "Open", QKeySequence(Qt::CTRL | Qt::Key_O));
    Export1 = Item(File1, "Export1", "Save to File", QKeySequence(Qt::CTRL | Qt::Key_S));
    File1->addSeparator();
    Exit1 = Item(File1, "Exit1", "Exit", QKeySequence(Qt::ALT | Qt::Key_F4));
    SetActionHint(Import1,
        QStringLiteral("Import ROM codes from file|If a gateway connected, ROM codes from that file will be written "
                       "to the gateway."));
    SetActionHint(Export1, QStringLiteral("Save to file|Used to back up the gateway configurations."));
    bind(Import1, &TMainForm::Import1Click);
    bind(Export1, &TMainForm::Export1Click);
    bind(Exit1, &TMainForm::Exit1Click);

    Communication1 = bar->addMenu(QStringLiteral("Communication"));
    Communication1->setObjectName(QStringLiteral("Communication1"));
    Connect1 = Item(Communication1, "Connect1", "Connect", QKeySequence(Qt::Key_F3));
    Disconnect1 = Item(Communication1, "Disconnect1", "Disconnect", QKeySequence(Qt::Key_F4));
    // The window opens with no link, so only Connect is offered at first.
    Disconnect1->setEnabled(false);
    bind(Connect1, &TMainForm::Connect1Click);
    bind(Disconnect1, &TMainForm::Disconnect1Click);

    Settings1 = bar->addMenu(QStringLiteral("Settings"));
    Settings1->setObjectName(QStringLiteral("Settings1"));
    // Hiding the menu's own action removes the whole Settings menu from the bar. Its two items
    // still exist and stay bound to their handlers.
    Settings1->menuAction()->setVisible(false);
    Portsetti1 = Item(Settings1, "Portsetti1", "Port  settings...");
    Settings1->addSeparator();
    Expertsettings1 = Item(Settings1, "Expertsettings1", "Expert settings...");
    bind(Portsetti1, &TMainForm::Portsetti1Click);
    bind(Expertsettings1, &TMainForm::Expertsettings1Click);

    UpgradeSW1 = bar->addMenu(QStringLiteral("Upgrade SW"));
    UpgradeSW1->setObjectName(QStringLiteral("UpgradeSW1"));
    SWUpgrade1 = Item(UpgradeSW1, "SWUpgrade1", "Upgrade SW", QKeySequence(Qt::Key_F5));
    SetActionHint(SWUpgrade1, QStringLiteral("|If connected, the firmware update window is open."));
    bind(SWUpgrade1, &TMainForm::SWUpgrade1Click);

    Descriptions1 = bar->addMenu(QStringLiteral("Descriptions"));
    Descriptions1->setObjectName(QStringLiteral("Descriptions1"));
    ShowDescriptions1 = Item(Descriptions1, "ShowDescriptions1", "Show", QKeySequence(Qt::CTRL | Qt::Key_D));
    ShowDescriptions1->setCheckable(true);
    ShowDescriptions1->setChecked(false);
    DeleteDescriptions1 = Item(Descriptions1, "DeleteDescriptions1", "Delete");
    Descriptions1->addSeparator();
    SaveToFile1 = Item(Descriptions1, "SaveToFile1", "Save to File");
    LoadfomFile1 = Item(Descriptions1, "LoadfomFile1", "Load from File");
    bind(ShowDescriptions1, &TMainForm::ShowDescriptions1Click);
    bind(DeleteDescriptions1, &TMainForm::DeleteDescriptions1Click);
    bind(SaveToFile1, &TMainForm::SaveToFile1Click);
    bind(LoadfomFile1, &TMainForm::LoadfomFile1Click);

    Recorder1 = bar->addMenu(QStringLiteral("Recorder"));
    Recorder1->setObjectName(QStringLiteral("Recorder1"));
    Startlogging1 = Item(Recorder1, "Startlogging1", "Start Logging");
    // Both logging items start disabled; nothing in this file enables them.
    Startlogging1->setEnabled(false);
    StopLogging1 = Item(Recorder1, "StopLogging1", "Stop Logging");
    StopLogging1->setEnabled(false);
    Recorder1->addSeparator();
    RecordOptions1 = Item(Recorder1, "RecordOptions1", "Recorder Options");
    bind(Startlogging1, &TMainForm::Startlogging1Click);
    bind(StopLogging1, &TMainForm::StopLogging1Click);
    bind(RecordOptions1, &TMainForm::RecordOptions1Click);

    View1 = bar->addMenu(QStringLiteral("View"));
    View1->setObjectName(QStringLiteral("View1"));
    Trends1 = Item(View1, "Trends1", "Trends...", QKeySequence(Qt::CTRL | Qt::Key_T));
    TrafficMonitor1 = Item(View1, "TrafficMonitor1", "Traffic monitor...", QKeySequence(Qt::CTRL | Qt::Key_M));
    SetActionHint(Trends1, QStringLiteral("Trends|Plots the temperatures of the channels as they are polled."));
    SetActionHint(TrafficMonitor1,
        QStringLiteral("Traffic monitor|Lists every request and reply on the line, with its meaning and errors."));
    bind(Trends1, &TMainForm::Trends1Click);
    bind(TrafficMonitor1, &TMainForm::TrafficMonitor1Click);

    Help1 = bar->addMenu(QStringLiteral("Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    ApplicationManual1 = Item(Help1, "ApplicationManual1", "LINKORA Tool User Manual", QKeySequence(Qt::Key_F1));
    GatewayManual1 = Item(Help1, "GatewayManual1", "Gateway 1-Wire/Modbus User Manual");
    // The gateway manual item is hidden, but it is bound to the same handler as the application
    // manual.
    GatewayManual1->setVisible(false);
    Help1->addSeparator();
    About2 = Item(Help1, "About2", "About...");
    bind(ApplicationManual1, &TMainForm::ApplicationManualClick);
    bind(GatewayManual1, &TMainForm::ApplicationManualClick);
    bind(About2, &TMainForm::About1Click);

    // The bar carries a bare About action with no menu behind it, besides the About item under
    // Help. Both reach About1Click.
    About1 = bar->addAction(QStringLiteral("About"));
    About1->setObjectName(QStringLiteral("About1"));
    bind(About1, &TMainForm::About1Click);
}

void TMainForm::BuildStatusBar()
{
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar"));
    // The window has a fixed size, so a size grip would offer a resize that cannot happen.
    bar->setSizeGripEnabled(false);
    // The fixed 19 is the StatusBarHeight that BuildLayout took off the client and that
    // ApplyLayoutScale scales separately.
    bar->setFixedHeight(StatusBarHeight);
    bar->setContentsMargins(0, 0, 0, 0);
    const auto panel = [bar](const char* name, int width) {
        auto* label = new QLabel(bar);
        label->setObjectName(QString::fromLatin1(name));
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setFixedWidth(width);
        label->setContentsMargins(2, 0, 2, 0);
        bar->addWidget(label);
        return label;
    };
    // The two fixed panels, 1000 and 200 wide, add up to 1200 and fit inside the 1211 client
    // width.
    StatusBarPanel0 = panel("StatusBarPanel0", 1000);
    StatusBarPanel1 = panel("StatusBarPanel1", 200);
}

void TMainForm::PlaceWindow()
{
    // The frame's size is known only once the window manager has drawn it: until then the
    // assumed one stands in.
    FMenuHeight = menuBar()->sizeHint().height();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // The window is fitted as the fixed client plus the assumed frame plus the menu bar's height
    // on top. TooSmall decides between the fixed window and the maximized, scrolling one.
    const TLayoutFit fit = FitLayout(workArea, QSize(ClientWidth, ClientHeight),
        AssumedWindowFrame + QMargins(0, FMenuHeight, 0, 0), screen ? screen->devicePixelRatio() : 1.0);
    FOpenMaximized = fit.TooSmall;
    if (!FOpenMaximized) {
        // Calling setWindowFlags hides a widget that is already shown, so PlaceWindow has to run
        // before the window is shown. Without a maximize button, the fixed-size window can only be
        // moved or minimized.
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
            | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
        if (screen) {
            // FitToScreen both scales the layout and centres the window. It returns early only
            // when the window is maximized or there is no screen, and neither holds here.
            FitToScreen(screen, AssumedWindowFrame, true);
        } else {
            // With no screen to ask, the layout keeps the size it was drawn at, with the menu's
            // height above the client.
            setFixedSize(ClientWidth, FMenuHeight + ClientHeight);
            move(PlaceMainWindow(workArea, size().grownBy(AssumedWindowFrame)).Frame.topLeft());
        }
        return;
    }
    // Too small a screen even for the layout drawn smaller: sizeable and maximized, the
    // fixed layout scrolls where it is cut.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("ClientScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The client is moved, not rebuilt, so every control's object name and geometry stay as
    // BuildLayout set them.
    scroll->setWidget(takeCentralWidget());
    setCentralWidget(scroll);
    // Where nothing honours the request to maximize (a display without a window
    // manager), the window would open at a scroll area's small default size.
    setGeometry(workArea.marginsRemoved(AssumedWindowFrame));
    setWindowState(Qt::WindowMaximized);
}

// The layout is drawn at the largest scale at which the window fits the work area of
// its screen, up to the scale it was drawn at. centre: placed in the middle of the work
// area, as at start-up; otherwise only pushed back inside it where it sticks out.
void TMainForm::FitToScreen(QScreen* screen, const QMargins& frame, bool centre)
{
    // The maximized window scrolls instead of scaling, so it is never refitted. A null screen,
    // which WatchScreen can pass on, is ignored.
    if (FOpenMaximized || !screen)
        return;
    const QRect workArea = screen->availableGeometry();
    const TLayoutFit fit = FitLayout(
        workArea, QSize(ClientWidth, ClientHeight), frame + QMargins(0, FMenuHeight, 0, 0), screen->devicePixelRatio());
    // Once open, a window drawn small is still better than one cut off by the screen.
    if (fit.Scale > 0)
        ApplyLayoutScale(fit.Scale);
    // The screen and frame are kept so that showEvent and moveEvent can tell when the window has
    // changed screen or the frame actually drawn differs from this one.
    FFitScreen = screen;
    FFitFrame = frame;
    // The outer rectangle is the window plus its frame at its current place, the rectangle that
    // must lie inside the work area.
    const QRect outer(pos(), size().grownBy(frame));
    if (centre) {
        move(PlaceMainWindow(workArea, outer.size()).Frame.topLeft());
    } else if (!workArea.contains(outer)) {
        move(FitIntoArea(outer, workArea).topLeft());
    }
}

double TMainForm::LayoutScale() const
{
    // Until a scale other than 1 has been applied, there is no scaler and the layout is at its
    // drawn size.
    return FScaler ? FScaler->Scale() : 1.0;
}

void TMainForm::ApplyLayoutScale(double scale)
{
    // The scaler is made only for the first scale other than 1. After that it is applied even at
    // 1, so a window made smaller can return to its drawn size.
    if (scale != 1.0 && !FScaler)
        FScaler = std::make_unique<TLayoutScaler>(this);
    if (FScaler)
        FScaler->Apply(scale);
    // The client and the status bar are scaled one by one, just as the scaler draws them. The menu
    // bar's present height is used, not FMenuHeight.
    setFixedSize(ScaledLength(ClientWidth, scale),
        menuBar()->sizeHint().height() + ScaledLength(ClientHeight - StatusBarHeight, scale)
            + ScaledLength(StatusBarHeight, scale));
}

void TMainForm::WatchScreen(QScreen* screen)
{
    // Only one screen is watched at a time: the old connection is dropped first, and a null screen
    // leaves none.
    disconnect(FScreenWatch);
    if (!screen)
        return;
    // A task bar moved or resized, or the display's scale changed.
    FScreenWatch = connect(screen, &QScreen::availableGeometryChanged, this,
        [this, screen] { FitToScreen(screen, isVisible() ? DrawnFrameMargins(this) : FFitFrame, false); });
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    QWindow* window = windowHandle();
    if (FOpenMaximized || !window)
        return;
    // showEvent runs on every show, and the flag makes sure screenChanged is connected only once.
    if (!FWatchingScreens) {
        FWatchingScreens = true;
        connect(window, &QWindow::screenChanged, this, [this](QScreen* screen) {
            WatchScreen(screen);
            FitToScreen(screen, DrawnFrameMargins(this), false);
        });
        WatchScreen(window->screen());
    }
    // Opened on another screen than the one it was laid out for.
    if (window->screen() != FFitScreen)
        FitToScreen(window->screen(), FFitFrame, true);
    // A display without a window manager draws no frame, and no later move tells so.
    QTimer::singleShot(FrameSettleMs, this, [this] {
        if (isVisible() && DrawnFrameMargins(this) != FFitFrame)
            FitToScreen(screen(), DrawnFrameMargins(this), false);
    });
}

void TMainForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    // The frame the system really draws is known once the window is on screen.
    if (!FOpenMaximized && isVisible() && DrawnFrameMargins(this) != FFitFrame)
        FitToScreen(screen(), DrawnFrameMargins(this), false);
}
