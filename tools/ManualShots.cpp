// Takes the user manual's screenshots from the real windows: starts the main window on
// the built-in simulated gateway (as `linkora-tool --demo` does), then plays a list of
// shots read from standard input, one per line:
//
//   NAME  STEP STEP ...
//
// Steps, run in order, each after the previous one has had time to show its effect:
//   wait:MS             let the program run (polls arrive, windows settle)
//   action:NAME         trigger the main window's menu action of that object name
//   click:A/B/C         click the widget found by object names, from the main window down
//                       (or from a visible top-level window named A)
//   type:TEXT           type TEXT into the focused control ("_" stands for a blank)
//   key:NAME            press a key in the focused control (Return, Escape, Tab, F1 ...)
//   popup:TITLE         open the main menu TITLE as the user would
//   need:PATH           the shot is skipped unless that control is on screen
//   choose:PATH=TEXT    pick the item TEXT of a list box as the user would ("_" for a blank)
//   file:NAME           the next file dialog answers NAME in the temporary folder, unseen
//   answer:yes|no|ok    the next question (Yes/No, OK/Cancel) is answered yes or no, or
//                       the next message box is taken as read (ok), unseen
//   grab:WHAT           save NAME.png: WHAT is "main", "screen" (the main window's area of
//                       the screen, popups included), "menu" (the menu bar and the open menu), the object or class name
//                       of a visible top-level window (TdlgGWYSettings), or a path as for click (a panel)
// A shot whose window or control does not exist (yet) is skipped with a note; the others
// go on. After each shot every window but the main window is closed again.
// Usage: linkora-manual-shots OUTPUT_FOLDER < shots.txt

#include "platform/widgets/QtDialogs.h"
#include "ui/widgets/MainForm.h"
#include "ui/widgets/Startup.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

namespace {
// The program's dialogs, except where a shot has queued the answer: a file to save to or
// read from and a confirmation are not what the pictures show.
class TShotDialogs final : public IDialogService
{
public:
    QStringList Files;
    QStringList Answers;

    void Information(const QString& text) override
    {
        if (!Read())
            FQt.Information(text);
    }
    bool WarningYesNo(const QString& text) override { return Answered() ? Answer() : FQt.WarningYesNo(text); }
    bool ConfirmOkCancel(const QString& text) override { return Answered() ? Answer() : FQt.ConfirmOkCancel(text); }
    void Error(const QString& text) override { FQt.Error(text); }
    void Warning(const QString& text) override
    {
        if (!Read())
            FQt.Warning(text);
    }
    bool ConfirmYesNo(const QString& text) override { return Answered() ? Answer() : FQt.ConfirmYesNo(text); }
    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override
    {
        return FQt.InputQuery(caption, prompt, value);
    }
    QString OpenFileName(const QString& caption, const QString& filter, const QString& initialPath) override
    {
        return Files.isEmpty() ? FQt.OpenFileName(caption, filter, initialPath) : Files.takeFirst();
    }
    QString SaveFileName(const QString& caption, const QString& filter, const QString& initialPath) override
    {
        return Files.isEmpty() ? FQt.SaveFileName(caption, filter, initialPath) : Files.takeFirst();
    }

private:
    bool Answered() const { return !Answers.isEmpty() && Answers.first() != QLatin1String("ok"); }
    bool Answer() { return Answers.takeFirst() == QLatin1String("yes"); }
    bool Read()
    {
        if (Answers.isEmpty() || Answers.first() != QLatin1String("ok"))
            return false;
        Answers.removeFirst();
        return true;
    }
    TQtDialogs FQt;
};

struct TShot
{
    QString Name;
    QStringList Steps;
};

class TShooter : public QObject
{
public:
    TShooter(TMainForm* form, TShotDialogs& dialogs, QString outDir, QList<TShot> shots)
        : FForm(form)
        , FDialogs(dialogs)
        , FOutDir(std::move(outDir))
        , FShots(std::move(shots))
    {
    }

    void Start()
    {
        QTimer::singleShot(0, this, [this] { NextStep(); });
    }
    int Taken() const { return FTaken; }
    int Skipped() const { return FSkipped; }

private:
    void NextStep()
    {
        if (FShot >= FShots.size()) {
            // Straight out of every loop: asking the windows to close may be refused while
            // a flow the last shot started still runs.
            QCoreApplication::exit(0);
            return;
        }
        const TShot& shot = FShots[FShot];
        if (FStep >= shot.Steps.size() || !FFailure.isEmpty()) {
            if (!FFailure.isEmpty()) {
                // A picture taken before the failing step shows an unfinished scene.
                if (QFile::remove(QDir(FOutDir).filePath(shot.Name + QStringLiteral(".png"))))
                    --FTaken;
                ++FSkipped;
                std::printf("skipped %s: %s\n", qPrintable(shot.Name), qPrintable(FFailure));
            }
            FFailure.clear();
            CloseOthers();
            ++FShot;
            FStep = 0;
            QTimer::singleShot(300, this, [this] { NextStep(); });
            return;
        }
        const QString step = shot.Steps[FStep++];
        const QString kind = step.section(QLatin1Char(':'), 0, 0);
        const QString arg = step.section(QLatin1Char(':'), 1);
        int delay = 500;
        if (kind == QLatin1String("wait"))
            delay = arg.toInt();
        // The step may open a modal window and so run a loop of its own: the next
        // step is queued first, and runs inside that loop.
        QTimer::singleShot(delay, this, [this] { NextStep(); });
        if (kind == QLatin1String("wait"))
            return;
        if (kind == QLatin1String("action"))
            Trigger(arg);
        else if (kind == QLatin1String("click"))
            Click(arg);
        else if (kind == QLatin1String("popup"))
            Popup(arg);
        else if (kind == QLatin1String("type"))
            Type(QString(arg).replace(QLatin1Char('_'), QLatin1Char(' ')));
        else if (kind == QLatin1String("key"))
            Key(arg);
        else if (kind == QLatin1String("need"))
            Need(arg);
        else if (kind == QLatin1String("choose"))
            Choose(arg.section(QLatin1Char('='), 0, 0),
                arg.section(QLatin1Char('='), 1).replace(QLatin1Char('_'), QLatin1Char(' ')));
        else if (kind == QLatin1String("file"))
            FDialogs.Files << QDir::temp().filePath(arg);
        else if (kind == QLatin1String("answer"))
            FDialogs.Answers << arg;
        else if (kind == QLatin1String("grab"))
            Grab(shot.Name, arg);
        else
            FFailure = QStringLiteral("unknown step %1").arg(step);
    }

    void Trigger(const QString& name)
    {
        auto* action = FForm->findChild<QAction*>(name);
        if (!action)
            FFailure = QStringLiteral("the menu has no action %1").arg(name);
        else
            action->trigger();
    }

    QWidget* Find(const QString& path) const
    {
        const QStringList parts = path.split(QLatin1Char('/'));
        QWidget* at = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible()
                && (top->objectName() == parts.first() || top->metaObject()->className() == parts.first()))
                at = top;
        int i = at ? 1 : 0;
        if (!at)
            at = FForm;
        for (; at && i < parts.size(); ++i)
            at = at->findChild<QWidget*>(parts[i]);
        return at;
    }

    void Click(const QString& path)
    {
        QWidget* w = Find(path);
        if (!w || !w->isVisible()) {
            FFailure = QStringLiteral("no visible control %1").arg(path);
            return;
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->click();
            return;
        }
        const QPointF centre(w->width() / 2.0, w->height() / 2.0);
        const QPointF global = w->mapToGlobal(centre);
        QMouseEvent press(QEvent::MouseButtonPress, centre, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }

    void Type(const QString& text)
    {
        QWidget* target = QApplication::focusWidget();
        if (!target) {
            FFailure = QStringLiteral("nothing has the focus to type into");
            return;
        }
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
            QApplication::sendEvent(target, &release);
        }
    }

    void Key(const QString& name)
    {
        QWidget* target = QApplication::focusWidget();
        const QKeySequence sequence(name);
        if (!target || sequence.isEmpty()) {
            FFailure = QStringLiteral("cannot press %1").arg(name);
            return;
        }
        const int key = sequence[0].key();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }

    void Need(const QString& path)
    {
        QWidget* w = Find(path);
        if (!w || !w->isVisible())
            FFailure = QStringLiteral("%1 is not on screen").arg(path);
    }

    void Choose(const QString& path, const QString& text)
    {
        auto* box = qobject_cast<QComboBox*>(Find(path));
        const int index = box ? box->findText(text) : -1;
        if (index < 0 || !box->isVisible()) {
            FFailure = QStringLiteral("no visible list %1 with %2").arg(path, text);
            return;
        }
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    void Popup(const QString& title)
    {
        for (QAction* item : FForm->menuBar()->actions()) {
            if (item->menu() && item->text().remove(QLatin1Char('&')) == title) {
                FForm->menuBar()->setActiveAction(item);
                return;
            }
        }
        FFailure = QStringLiteral("the menu bar has no menu %1").arg(title);
    }

    void Grab(const QString& name, const QString& what)
    {
        QPixmap picture;
        if (what == QLatin1String("main")) {
            picture = FForm->grab();
        } else if (what == QLatin1String("menu")) {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup) {
                FFailure = QStringLiteral("no menu is open");
                return;
            }
            const QRect bar(FForm->menuBar()->mapToGlobal(QPoint(0, 0)), FForm->menuBar()->size());
            const QRect area = QRect(bar.topLeft(), popup->frameGeometry().bottomRight()).adjusted(0, 0, 40, 12);
            picture = FForm->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        } else if (what == QLatin1String("screen")) {
            const QRect area = FForm->frameGeometry();
            picture = FForm->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
        } else {
            QWidget* w = Find(what);
            if (!w || !w->isVisible() || w == FForm) {
                FFailure = QStringLiteral("no window %1 on screen").arg(what);
                return;
            }
            picture = w->grab();
        }
        const QString file = QDir(FOutDir).filePath(name + QStringLiteral(".png"));
        if (picture.isNull() || !picture.save(file)) {
            FFailure = QStringLiteral("could not save %1").arg(file);
            return;
        }
        ++FTaken;
        std::printf("took %s (%dx%d)\n", qPrintable(file), picture.width(), picture.height());
    }

    void CloseOthers()
    {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        FForm->menuBar()->setActiveAction(nullptr);
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top == FForm || !top->isVisible())
                continue;
            if (auto* dialog = qobject_cast<QDialog*>(top))
                dialog->reject();
            else
                top->hide();
        }
    }

    TMainForm* FForm;
    TShotDialogs& FDialogs;
    QString FOutDir;
    QList<TShot> FShots;
    int FShot = 0;
    int FStep = 0;
    int FTaken = 0;
    int FSkipped = 0;
    QString FFailure;
};

QList<TShot> ReadShots()
{
    QList<TShot> shots;
    QTextStream in(stdin);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        TShot shot;
        shot.Name = words.takeFirst();
        shot.Steps = words;
        shots.append(shot);
    }
    return shots;
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: linkora-manual-shots OUTPUT_FOLDER < shots.txt\n");
        return 2;
    }
    const QString outDir = app.arguments().at(1);
    QDir().mkpath(outDir);
    const QList<TShot> shots = ReadShots();

    TShotDialogs dialogs;
    SetDialogs(&dialogs);
    TStartupOptions options;
    options.Demo = true;
    std::unique_ptr<TMainForm> form = CreateMainWindow(options, &app);
    form->ShowPlaced();
    form->move(0, 0);

    TShooter shooter(form.get(), dialogs, outDir, shots);
    shooter.Start();
    app.exec();
    std::printf("%d taken, %d skipped\n", shooter.Taken(), shooter.Skipped());
    form.reset();
    SetDialogs(nullptr);
    return shooter.Taken() > 0 ? 0 : 1;
}
