/*
 * Finds a function in a shared library by trying candidate folders in order, and remembers the
 * outcome for each pair of library name and symbol. The directory set here is read only when a
 * pair is first asked for, so it must be set before then.
 */
#include "programmodule.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>
#include <QStringList>

#include <memory>
#include <vector>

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
    // Failures are kept too: a pair that was not found is not looked for again.
    if (it == asked.end()) {
        Resolved resolved;
        QStringList folders;
        if (!firstDirectory().isEmpty())
            folders << firstDirectory();
        folders << QCoreApplication::applicationDirPath() + QLatin1String("/modules");
        // Loaded libraries are never unloaded: their code runs on until the program ends.
        static std::vector<std::unique_ptr<QLibrary>> loaded;
        for (const QString &folder : folders) {
            auto library = std::make_unique<QLibrary>(QDir(folder).filePath(name));
            resolved.function = library->resolve(symbol);
            if (resolved.function) {
                loaded.push_back(std::move(library));
                break;
            }
            // The last folder's reason replaces earlier ones.
            resolved.error = library->errorString();
        }
        it = asked.insert(key, resolved);
    }
    // Tests the function, not the text: success in the second folder leaves the first one's error
    // behind.
    if (!it->function && error)
        *error = it->error;
    return it->function;
}
