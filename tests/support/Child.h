#pragma once
// Finds a control of a window by its object name, as the user finds it by its place:
// tests reach the main window's controls this way rather than through its members.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>

// The one object of type T that path names under root. The path's first name is looked
// for among all of root's descendants, each further name ("Client/Panel1") among the
// children of the one before, for names that several windows use. A name that finds
// none or more than one object is a fault of the test itself: the run ends with a
// message that says which name was looked for where.
template <class T> T* Child(const QObject* root, const char* path)
{
    const QStringList names = QString::fromLatin1(path).split(QLatin1Char('/'));
    const QObject* parent = root;
    for (int i = 0; i < names.size(); ++i) {
        if (!parent)
            qFatal("Child<%s>(\"%s\"): no object to search in", T::staticMetaObject.className(), path);
        const bool last = i == names.size() - 1;
        const Qt::FindChildOptions depth = i == 0 ? Qt::FindChildrenRecursively : Qt::FindDirectChildrenOnly;
        const QList<QObject*> found = last ? QList<QObject*>() : parent->findChildren<QObject*>(names[i], depth);
        const QList<T*> typed = last ? parent->findChildren<T*>(names[i], depth) : QList<T*>();
        const qsizetype count = last ? typed.size() : found.size();
        if (count != 1)
            qFatal("Child<%s>(\"%s\"): %lld objects named \"%s\" under %s \"%s\", expected exactly one",
                T::staticMetaObject.className(), path, static_cast<long long>(count), qPrintable(names[i]),
                parent->metaObject()->className(), qPrintable(parent->objectName()));
        if (last)
            return typed.front();
        parent = found.front();
    }
    return nullptr;
}

template <class T, class Root> T* Child(const std::unique_ptr<Root>& root, const char* path)
{
    return Child<T>(root.get(), path);
}
