#include "programmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>
#include <QStringList>

namespace {

QString &firstDirectory()
{
    static QString directory;
    return directory;
}

struct Resolved
{
    QFunctionPointer function = nullptr;
    QString error;
};

} // namespace

void setProgramModuleDirectory(const QString &directory)
{
    firstDirectory() = directory;
}

QFunctionPointer resolveProgramModule(const QString &name, const char *symbol, QString *error)
{
    static QHash<QString, Resolved> asked;
    const QString key = name + QLatin1Char('/') + QLatin1String(symbol);
    auto it = asked.find(key);
    if (it == asked.end()) {
        Resolved resolved;
        QStringList folders;
        if (!firstDirectory().isEmpty())
            folders << firstDirectory();
        folders << QCoreApplication::applicationDirPath() + QLatin1String("/modules");
        for (const QString &folder : folders) {
            auto *library = new QLibrary(QDir(folder).filePath(name)); // kept: its code runs on
            resolved.function = library->resolve(symbol);
            if (resolved.function)
                break;
            resolved.error = library->errorString();
            delete library;
        }
        it = asked.insert(key, resolved);
    }
    if (!it->function && error)
        *error = it->error;
    return it->function;
}
