// The manual inside the program: the folders it is written to, the file written
// from the resource, the hand-over to the desktop (a recorder or a stand-in for
// xdg-open), F1 in the main window, and the clean-up that must never leave the
// program's own folder.

#include "platform/widgets/ShellOpen.h"
#include "app/HelpOpener.h"
#include "ui/widgets/MainForm.h"
#include "FileFaults.h"
#include "Child.h"
#include "SettingsSandbox.h"
#include "platform/FolderRemoval.h"
#include "TestSupport.h"
#include "app/HelpOpener.h"
#include "platform/widgets/ShellOpen.h"
#include "ui/widgets/MainForm.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#ifdef Q_OS_LINUX
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Reads the whole embedded manual from the Qt resource system. If the resource cannot be opened it
// returns an empty array, so the size checks in the tests fail instead of comparing against
// nothing.
QByteArray Resource()
{
    QFile f(QStringLiteral(":/TEXT/APPMANUAL_EN"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Creates any missing parent folders before writing, so one call can place a file deep in a tree,
// such as Sub/Deeper/file.bin. QVERIFY here records a failed open but returns only from this
// helper, not from the calling test.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns the file's whole content as UTF-8 text. A missing or unreadable file gives an empty
// string, which the comparisons with expected text then report as a mismatch.
QString Slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// This is the manual's base name given to OpenManual. The expected path adds
// HelpManual::DefaultExtension to it inside the help folder.
const QString ManualName = QStringLiteral("LINKORATool_AppManualEN");
// This is the resource name OpenManual looks up. givenExtensionAndResourceNameCase shows that the
// same name in lower case is found too.
const QString ResourceName = QStringLiteral("AppManual_EN");
} // namespace

// Qt Test suite for THelpOpener. Several tests create the opener inside an inner block because
// destroying it is what removes the program folder. The checks after the block then see the state
// that removal left.
class TestHelpOpener : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FAppData;
    // Each path handed to the opener is recorded here in call order. Tests compare its size with
    // the number of OpenManual calls that should have reached the desktop.
    QStringList FOpened;
    // Builds an opener that only records the path and reports success, so no desktop program is
    // started. It captures this, so it must not outlive the test object.
    THelpOpener::TOpener Recorder()
    {
        return [this](const QString& path) {
            FOpened << path;
            return true;
        };
    }

private slots:
    // Qt Test calls this before every test function. Replacing the pointer deletes the previous
    // temporary folder with everything left in it, so each test starts from an empty app-data
    // folder.
    void init()
    {
        FAppData = std::make_unique<QTemporaryDir>();
        FOpened.clear();
    }

    void creationMakesTheProgramAndHelpFolders()
    {
        // The application-data folder itself may not exist yet on a fresh account.
        const QString appData = FAppData->path() + QStringLiteral("/fresh/AppData");
        // Construction alone must create the program folder and its Help subfolder, including the
        // missing "fresh/AppData" parents. The test opens no manual before checking isDir.
        THelpOpener help(appData);
        QCOMPARE(help.ProgramFolder(), appData + QStringLiteral("/LINKORA Tool"));
        QCOMPARE(help.HelpFolder(), appData + QStringLiteral("/LINKORA Tool/Help"));
        QVERIFY(QFileInfo(help.HelpFolder()).isDir());
    }

    void openManualWritesTheResourceAndCrLfAndOpensIt()
    {
        const QByteArray resource = Resource();
        // The size check makes sure the resource was really found. With an empty resource, the
        // later size and prefix comparisons would prove nothing.
        QVERIFY(resource.size() > 1000);
        THelpOpener help(FAppData->path());
        help.SetOpener(Recorder());
        const QString expected = FAppData->path() + QStringLiteral("/LINKORA Tool/Help/LINKORATool_AppManualEN")
            + QString::fromLatin1(HelpManual::DefaultExtension);

        // An older, longer manual lies there already: it is replaced, not patched.
        WriteFile(expected, QByteArray(resource.size() + 5000, 'x'));
        // The second round writes over the copy from the first one. Each round must add exactly
        // one opened path, so writing again also hands the file over again.
        for (int round = 1; round <= 2; ++round) {
            QVERIFY(help.OpenManual(ManualName, ResourceName, QString::fromLatin1(HelpManual::DefaultExtension)));
            QFile written(expected);
            QVERIFY(written.open(QIODevice::ReadOnly));
            const QByteArray bytes = written.readAll();
            // Together with the prefix and suffix checks, resource size plus 2 means the resource
            // bytes followed only by CR LF. For example, a 5000-byte resource gives a 5002-byte
            // file. Patching the 10000-byte older file in place would have left its tail behind.
            QCOMPARE(bytes.size(), resource.size() + 2);
            QVERIFY(bytes.startsWith(resource));
            QVERIFY(bytes.endsWith("\r\n"));
            QCOMPARE(FOpened.size(), round);
            QCOMPARE(FOpened.last(), expected);
        }
        // Nothing else is left beside it (no temporary files).
        QCOMPARE(QDir(help.HelpFolder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }

    // The manual cannot be written (the disk takes no more data, or a FIFO lies in its
    // place): one error naming it, the copy there stays as it was, nothing is opened.
    void manualThatCannotBeWrittenKeepsTheOldCopy_data()
    {
        // Each row picks how the write fails. With false, a full disk is simulated over an
        // ordinary older copy. With true, a FIFO lies at the manual's path.
        QTest::addColumn<bool>("fifo");
        QTest::newRow("disk full") << false;
        QTest::newRow("FIFO in its place") << true;
    }
    void manualThatCannotBeWrittenKeepsTheOldCopy()
    {
        QFETCH(bool, fifo);
        THelpOpener help(FAppData->path());
        help.SetOpener(Recorder());
        // ManualPath only computes where the manual goes, so the test can prepare that path before
        // OpenManual runs.
        const QString path = help.ManualPath(ManualName, QString::fromLatin1(HelpManual::DefaultExtension));
        const QByteArray old("an older manual");
        if (fifo)
            QVERIFY(MakeFifo(path));
        else
            WriteFile(path, old);
        QStringList errors;
        {
            // Room for the manual but not for its closing line end, which waits in the buffer.
            TFileSizeLimit full(Resource().size() + 1);
            QVERIFY(full.IsActive());
            // The watchdog watches the manual's path while OpenManual runs. The check below
            // requires that it did not fire during the call.
            TFifoWatchdog watchdog(path, 10000);
            // Only EHelpFileError is caught here. Any other exception type escapes and fails the
            // test, and the error list must end up with exactly one entry.
            try {
                help.OpenManual(ManualName, ResourceName, QString::fromLatin1(HelpManual::DefaultExtension));
            } catch (const EHelpFileError& e) {
                errors << QString::fromLocal8Bit(e.what());
            }
            QVERIFY(!watchdog.Fired());
        }
        QVERIFY2(errors.size() == 1, "exactly one error");
        // The message must contain the path in the platform's native separators, so on Windows the
        // user sees backslashes.
        QVERIFY2(errors.first().contains(QDir::toNativeSeparators(path)), qPrintable(errors.first()));
        QVERIFY(FOpened.isEmpty());
        // In the FIFO row the special file must still be there and must not have been replaced by
        // a regular file.
        if (fifo)
            QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
        else
            QCOMPARE(FileBytes(path), old);
        // QDir::System is included so the FIFO is counted too. Exactly one entry means no
        // temporary file was left beside the manual.
        QCOMPARE(QDir(help.HelpFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 1);
    }

    void theManualIsOneSelfContainedPage()
    {
        // The resource differs by platform. Windows gets a MIME archive page, and the other
        // platforms get HTML with its images embedded as base64 data.
        const QString page = QString::fromUtf8(Resource());
#ifdef Q_OS_WIN
        QVERIFY(page.startsWith(QStringLiteral("From:")));
        QVERIFY(page.contains(QStringLiteral("multipart/related")));
#else
        QVERIFY(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
        QVERIFY(page.contains(QStringLiteral("<img src=\"data:image/png;base64,")));
        // Nothing refers to a file beside it: pictures and style sheet are inside.
        QVERIFY(!page.contains(QStringLiteral("src=\"images/")));
        QVERIFY(!page.contains(QStringLiteral("<link rel=\"stylesheet\"")));
#endif
    }

    void givenExtensionAndResourceNameCase()
    {
        THelpOpener help(FAppData->path());
        help.SetOpener(Recorder());
        // The name already has an extension, and the opened path keeps it as given ("Manual.htm"),
        // not with ".mht". The resource name in lower case still resolves.
        QVERIFY(help.OpenManual(QStringLiteral("Manual.htm"), QStringLiteral("appmanual_en"), QStringLiteral(".mht")));
        QCOMPARE(FOpened, QStringList {help.HelpFolder() + QStringLiteral("/Manual.htm")});
    }

    void missingResourceWritesAndOpensNothing()
    {
        THelpOpener help(FAppData->path());
        help.SetOpener(Recorder());
        // An unknown resource throws EResourceError before anything is written. The empty help
        // folder checked below shows that no file was even created.
        QVERIFY_THROWS_EXCEPTION(
            EResourceError, help.OpenManual(ManualName, QStringLiteral("NoSuchManual"), QStringLiteral(".html")));
        QVERIFY(FOpened.isEmpty());
        QVERIFY(QDir(help.HelpFolder()).isEmpty());
    }

    void unwritableManualIsReportedAndNotOpened()
    {
        THelpOpener help(FAppData->path());
        help.SetOpener(Recorder());
        // A folder stands where the file should go.
        QVERIFY(QDir().mkpath(help.ManualPath(ManualName, QStringLiteral(".html"))));
        QVERIFY_THROWS_EXCEPTION(EHelpFileError, help.OpenManual(ManualName, ResourceName, QStringLiteral(".html")));
        QVERIFY(FOpened.isEmpty());
    }

    void withoutAViewerTheUserLearnsWhereTheManualIs()
    {
        // TRecordingDialogs collects each dialog's text with its kind as a prefix, such as "info:
        // " or "error: ", instead of showing it.
        TRecordingDialogs dialogs;
        THelpOpener help(FAppData->path());
        // An opener that reports failure does not make OpenManual fail. The manual is written and
        // it returns true, and the user gets exactly one info box naming the help folder.
        help.SetOpener([](const QString&) { return false; });
        QVERIFY(help.OpenManual(ManualName, ResourceName, QStringLiteral(".html")));
        QCOMPARE(dialogs.Asked.size(), 1);
        QVERIFY(dialogs.Asked.first().startsWith(QStringLiteral("info: No program was found to open the manual.")));
        QVERIFY(dialogs.Asked.first().contains(QDir::toNativeSeparators(help.HelpFolder())));
    }

    void programFolderIsGoneAfterShutDown()
    {
        QString folder;
        {
            THelpOpener help(FAppData->path());
            help.SetOpener(Recorder());
            folder = help.ProgramFolder();
            help.OpenManual(ManualName, ResourceName, QStringLiteral(".html"));
            // Files the opener did not write, hidden files, nested trees and empty folders are all
            // added. All of them must go when the opener is destroyed at the end of this block.
            WriteFile(folder + QStringLiteral("/other.txt"), "left by someone");
            WriteFile(folder + QStringLiteral("/.hidden"), "hidden");
            WriteFile(folder + QStringLiteral("/Sub/Deeper/file.bin"), "deep");
            QVERIFY(QDir().mkpath(folder + QStringLiteral("/Empty")));
        }
        // The whole program folder is gone, but its parent app-data folder stays.
        QVERIFY(!QFileInfo::exists(folder));
        QVERIFY(QFileInfo(FAppData->path()).isDir());
    }

    void readOnlyFileSurvivesWithItsFolders()
    {
        QString folder;
        QString readOnly;
        {
            THelpOpener help(FAppData->path());
            folder = help.ProgramFolder();
            readOnly = help.HelpFolder() + QStringLiteral("/kept.txt");
            WriteFile(readOnly, "read-only");
            // The owner has no write permission on this file. The removal must leave it and the
            // folders leading to it, while the writable siblings and the unrelated Other subtree
            // go.
            QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
            WriteFile(help.HelpFolder() + QStringLiteral("/gone.txt"), "writable");
            WriteFile(folder + QStringLiteral("/Other/gone.txt"), "writable");
        }
        QVERIFY(QFileInfo::exists(readOnly));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Help/gone.txt")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/Other")));
        QVERIFY(QFileInfo(folder + QStringLiteral("/Help")).isDir());
        // Write permission is given back so that the QTemporaryDir replaced at the next init can
        // delete this file.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void linkToAnOutsideFolderIsRemovedNotFollowed()
    {
        QTemporaryDir outside;
        WriteFile(outside.path() + QStringLiteral("/precious.txt"), "the user's file");
        WriteFile(outside.path() + QStringLiteral("/Sub/also.txt"), "another");
        QTemporaryDir outsideFile;
        const QString lone = outsideFile.path() + QStringLiteral("/lone.txt");
        WriteFile(lone, "a file linked to");
        QString folder;
        {
            THelpOpener help(FAppData->path());
            folder = help.ProgramFolder();
            // One link goes to an outside folder and one to an outside file, both created inside
            // the program folder. Removal must delete the links themselves and leave their targets
            // untouched.
            QVERIFY(QFile::link(outside.path(), help.HelpFolder() + QStringLiteral("/to-outside")));
            QVERIFY(QFile::link(lone, folder + QStringLiteral("/to-file")));
            // This check confirms the link resolves, so the survival checks below really test that
            // removal did not follow it.
            QVERIFY(QFileInfo(help.HelpFolder() + QStringLiteral("/to-outside/precious.txt")).exists());
        }
        // The user's files first: losing them is the harm this guards against.
        QCOMPARE(Slurp(outside.path() + QStringLiteral("/precious.txt")), QStringLiteral("the user's file"));
        QCOMPARE(Slurp(outside.path() + QStringLiteral("/Sub/also.txt")), QStringLiteral("another"));
        QCOMPARE(Slurp(lone), QStringLiteral("a file linked to"));
        QVERIFY(!QFileInfo::exists(folder));
    }

    void programFolderThatIsItselfALinkIsUnlinked()
    {
        QTemporaryDir outside;
        WriteFile(outside.path() + QStringLiteral("/precious.txt"), "the user's file");
        // The program folder's name is taken by a link before the opener exists. The opener is
        // created and destroyed on top of it.
        QVERIFY(QFile::link(outside.path(), FAppData->path() + QStringLiteral("/LINKORA Tool")));
        {
            THelpOpener help(FAppData->path());
        }
        // After destruction the name is no longer a link, and the file in the folder it pointed to
        // is intact.
        QVERIFY(!QFileInfo(FAppData->path() + QStringLiteral("/LINKORA Tool")).isSymLink());
        QCOMPARE(Slurp(outside.path() + QStringLiteral("/precious.txt")), QStringLiteral("the user's file"));
    }

#ifdef Q_OS_LINUX
    // A subfolder swapped for a link to an outside folder while the removal runs, again
    // and again: the removal may leave things behind, but never reaches outside.
    void folderSwappedForALinkDuringRemovalIsNotEntered()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        const QString outside = root.filePath(QStringLiteral("outside"));
        const QStringList precious {
            outside + QStringLiteral("/precious.txt"), outside + QStringLiteral("/Sub/also.txt")};
        for (const QString& file : precious)
            WriteFile(file, "the user's file");
        const QString program = root.filePath(QStringLiteral("LINKORA Tool"));
        // Paths are encoded once into the file system's byte form for the raw system calls used
        // below.
        const QByteArray folder = QFile::encodeName(program + QStringLiteral("/Sub"));
        const QByteArray link = QFile::encodeName(program + QStringLiteral("/Link"));
        QElapsedTimer deadline;
        deadline.start();
        int runs = 0;
        // The loop is bounded both ways, by at most 200 runs and by 60 seconds in total, so a slow
        // machine ends early but still must complete at least one run.
        for (; runs < 200 && deadline.elapsed() < 60000; ++runs) {
            WriteFile(program + QStringLiteral("/Sub/a.txt"), "a");
            WriteFile(program + QStringLiteral("/Sub/Deeper/b.txt"), "b");
            WriteFile(program + QStringLiteral("/Help/c.txt"), "c");
            // The link is created again in each run because the previous run's clean-up removed
            // it.
            QVERIFY(QFile::link(outside, QFile::decodeName(link)));
            std::atomic<bool> stop {false};
            std::atomic<int> swaps {0};
            // The thread keeps atomically exchanging the names Sub and Link with renameat2 and
            // RENAME_EXCHANGE. The entry called Sub therefore flips between the real folder and
            // the link to the outside folder while DeleteFolder runs.
            std::thread swapper([&] {
                while (!stop) {
                    if (::renameat2(AT_FDCWD, folder.constData(), AT_FDCWD, link.constData(), RENAME_EXCHANGE) == 0)
                        ++swaps;
                    else
                        std::this_thread::yield();
                }
            });
            // The removal waits until at least one swap has happened, so every run really races
            // against the swapping.
            while (swaps == 0 && deadline.elapsed() < 60000)
                std::this_thread::yield();
            THelpOpener::DeleteFolder(program);
            // The swapper is stopped and joined before any check, so the tree no longer changes
            // while it is inspected and cleaned.
            stop = true;
            swapper.join();
            for (const QString& file : precious)
                QVERIFY2(
                    QFileInfo::exists(file), qPrintable(QStringLiteral("%1 removed in run %2").arg(file).arg(runs)));
            // What the removal left, links first so that nothing follows them.
            for (const QByteArray& name : {folder, link}) {
                struct stat st
                {
                };
                // lstat does not follow links, so only entries that are links themselves are
                // unlinked. Otherwise removeRecursively below could walk into the outside folder.
                if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode))
                    QVERIFY(::unlink(name.constData()) == 0);
            }
            // The rest of the tree is cleared so the next run starts from freshly written files.
            QVERIFY(QDir(program).removeRecursively());
        }
        QVERIFY2(runs > 0, "no run before the deadline");
    }

    // Another file system mounted inside the folder is not entered: a device number
    // other than the folder's stands in for the mount.
    void otherFileSystemIsNotEntered()
    {
        const QString folder = FAppData->path() + QStringLiteral("/Removed");
        WriteFile(folder + QStringLiteral("/top.txt"), "top");
        WriteFile(folder + QStringLiteral("/Mounted/inner.txt"), "inner");
        struct stat st
        {
        };
        QVERIFY(::stat(QFile::encodeName(folder).constData(), &st) == 0);
        // The given device number is one more than the folder's real one. Files directly in the
        // folder are still removed, but the subfolder is not entered, as its device number differs
        // from the one given.
        RemoveFolderTreeOnDevice(folder, static_cast<quint64>(st.st_dev) + 1);
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/top.txt")));
        QCOMPARE(Slurp(folder + QStringLiteral("/Mounted/inner.txt")), QStringLiteral("inner"));
        // Without a device limit the same tree is removed completely, which shows the limit alone
        // kept inner.txt.
        RemoveFolderTree(folder);
        QVERIFY(!QFileInfo::exists(folder));
    }
#endif

    // A help folder replaced by a link is refused: the manual is never written through it.
    void helpFolderThatIsALinkIsRefused()
    {
        QTemporaryDir outside;
        THelpOpener help(FAppData->path());
        help.SetOpener(Recorder());
        // The help folder is swapped for a link after construction, so the opener must check it
        // when writing, not only when it creates the folder.
        QVERIFY(QDir(help.HelpFolder()).removeRecursively());
        QVERIFY(QFile::link(outside.path(), help.HelpFolder()));
        QVERIFY_THROWS_EXCEPTION(EHelpFileError, help.OpenManual(ManualName, ResourceName, QStringLiteral(".html")));
        QVERIFY(FOpened.isEmpty());
        // The outside folder must stay empty, including hidden and system entries. Otherwise the
        // manual, or a temporary file for it, went through the link.
        QVERIFY(QDir(outside.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    }

    // An empty path must not be taken for the current folder, nor a missing one for its
    // parent: both lie next to files that would go with them.
    void emptyOrMissingPathDeletesNothing()
    {
        // The current folder is changed for the relative cases and set back before the absolute
        // ones, so other tests keep their working folder.
        const QString previous = QDir::currentPath();
        const QString here = FAppData->path() + QStringLiteral("/current");
        WriteFile(here + QStringLiteral("/keep.txt"), "kept");
        WriteFile(FAppData->path() + QStringLiteral("/beside.txt"), "kept");
        QVERIFY(QDir::setCurrent(here));
        // An empty path and a relative missing name are tried while the current folder holds
        // keep.txt, which must survive.
        THelpOpener::DeleteFolder(QString());
        THelpOpener::DeleteFolder(QStringLiteral("absent"));
        QDir::setCurrent(previous);
        THelpOpener::DeleteFolder(FAppData->path() + QStringLiteral("/absent"));
        // The trailing slash variant must not be taken for the absent folder's parent, which is
        // FAppData and holds beside.txt.
        THelpOpener::DeleteFolder(FAppData->path() + QStringLiteral("/absent/"));
        QCOMPARE(Slurp(here + QStringLiteral("/keep.txt")), QStringLiteral("kept"));
        QCOMPARE(Slurp(FAppData->path() + QStringLiteral("/beside.txt")), QStringLiteral("kept"));
    }

    void f1InTheMainWindowOpensTheWrittenManual()
    {
        THelpOpener help(FAppData->path());
        help.SetOpener(Recorder());
        // The opener is registered globally for the main window and cleared only after the form's
        // block ends. The form is therefore destroyed while the opener is still set.
        SetHelpOpener(&help);
        {
            TMainForm form;
            // The help action must carry F1 as its shortcut, so the key click below reaches it
            // through the action.
            QCOMPARE(Child<QAction>(&form, "ApplicationManual1")->shortcut(), QKeySequence(Qt::Key_F1));
            form.show();
            form.activateWindow();
            // The window must be active before the key click, otherwise the shortcut does not
            // fire.
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QTest::keyClick(&form, Qt::Key_F1);
            // QTRY polls while events run, since the opener can be reached only after the key
            // event is processed.
            QTRY_COMPARE_WITH_TIMEOUT(FOpened.size(), 1, 5000);
        }
        SetHelpOpener(nullptr);
        QCOMPARE(FOpened.first(), help.ManualPath(ManualName, QString::fromLatin1(HelpManual::DefaultExtension)));
        QCOMPARE(QFileInfo(FOpened.first()).size(), Resource().size() + 2);
    }

    // The real desktop hand-over with a stand-in xdg-open first on PATH. Qt passes
    // documents to xdg-open on X11 desktops only; ctest runs this once more under Xvfb.
    void f1HandsTheManualToXdgOpen()
    {
#ifdef Q_OS_LINUX
        // The check is done only under the X11 platform plugin. Other platforms skip it.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("Needs an X server (the xvfb run of this test covers it).");
        QTemporaryDir bin;
        const QString record = bin.path() + QStringLiteral("/opened.txt");
        const QString fake = bin.path() + QStringLiteral("/xdg-open");
        // This shell script appends its first argument, the document handed over, to the record
        // file and does nothing else.
        WriteFile(fake, QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\n").arg(record).toUtf8());
        QVERIFY(QFile::setPermissions(fake, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        const QByteArray oldPath = qgetenv("PATH");
        // The script's folder goes in front of PATH so it is found before any installed xdg-open.
        // PATH is restored after the form is gone.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + oldPath);

        THelpOpener help(FAppData->path());
        // ShellOpen is the real desktop opener, so this test goes through the same path a user's
        // F1 does.
        help.SetOpener(&ShellOpen);
        SetHelpOpener(&help);
        {
            TMainForm form;
            form.show();
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QTest::keyClick(&form, Qt::Key_F1);
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(record), 10000);
        }
        SetHelpOpener(nullptr);
        qputenv("PATH", oldPath);
        const QString manual = help.ManualPath(ManualName, QString::fromLatin1(HelpManual::DefaultExtension));
        // The opener may pass a file URL. The recorded argument is trimmed of its newline and
        // converted back to a local path before it is compared with the manual's path.
        QTRY_COMPARE_WITH_TIMEOUT(QUrl(Slurp(record).trimmed()).toLocalFile(), manual, 5000);
        QCOMPARE(QFileInfo(manual).size(), Resource().size() + 2);
#else
        QSKIP("xdg-open is the Linux desktop's opener.");
#endif
    }
};

LINKORA_SANDBOXED_TEST_MAIN(QApplication, TestHelpOpener)
#include "tst_helpopener.moc"
