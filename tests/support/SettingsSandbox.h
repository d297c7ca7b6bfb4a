#pragma once
// Keeps tests and benchmarks away from the user's own settings: the per-user settings
// and the runtime folder (single-instance lock and socket) point at temporary folders,
// for this process before anything reads them, or for a program started as a child.

#include "platform/AppIdentity.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif

// The settings store as the program opens it, wherever the configuration home points.
inline QSettings ProgramSettings()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
        QString::fromLatin1(AppIdentificators::OrganizationName),
        QString::fromLatin1(AppIdentificators::ApplicationName));
}

// The file behind that store under a given configuration home, for a program started as a child.
inline QString ProgramSettingsFile(const QString& configHome)
{
    return QStringLiteral("%1/%2/%3.conf")
        .arg(configHome, QString::fromLatin1(AppIdentificators::OrganizationName),
            QString::fromLatin1(AppIdentificators::ApplicationName));
}

// Makes root/config, root/runtime (private to the user, as the runtime folder must be)
// and root/data; returns the paths as the XDG variables want them.
struct TSandboxFolders
{
    QString Config;
    QString Runtime;
    QString Data;
};

inline TSandboxFolders MakeSandboxFolders(const QString& root)
{
    const TSandboxFolders f {
        root + QStringLiteral("/config"), root + QStringLiteral("/runtime"), root + QStringLiteral("/data")};
    QDir().mkpath(f.Config);
    QDir().mkpath(f.Runtime);
    QDir().mkpath(f.Data);
    QFile::setPermissions(f.Runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return f;
}

inline void UseSandboxFolders(const QTemporaryDir& root)
{
    const TSandboxFolders f = MakeSandboxFolders(root.path());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(f.Config));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(f.Runtime));
    // The manual's folder lives under the data home; the real one is not touched.
    qputenv("XDG_DATA_HOME", QFile::encodeName(f.Data));
}

// Windows on the offscreen platform where there is no display to show them on; call
// before the application object exists.
inline void UseOffscreenWithoutDisplay()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The environment for a program started as a child, with its folders under root and the
// offscreen platform where there is no display to show windows on.
inline QProcessEnvironment SandboxEnvironment(const QString& root)
{
    const TSandboxFolders f = MakeSandboxFolders(root);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), f.Config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), f.Runtime);
    env.insert(QStringLiteral("XDG_DATA_HOME"), f.Data);
    env.insert(QStringLiteral("TMPDIR"), f.Runtime);
    if (!env.contains(QStringLiteral("DISPLAY")) && !env.contains(QStringLiteral("WAYLAND_DISPLAY"))
        && !env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// A test main that sandboxes the folders before the application object exists.
#define LINKORA_SANDBOXED_TEST_MAIN(AppClass, TestClass)                                                               \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QTemporaryDir sandbox;                                                                                         \
        UseSandboxFolders(sandbox);                                                                                    \
        AppClass app(argc, argv);                                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        TestClass tc;                                                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
