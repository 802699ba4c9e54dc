#include "ui/VoltageHistoryModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include "ui/VoltageHistoryWindow.h"

namespace
{
using NewHistoryWindow = VoltageHistoryWindow* (*)(QWidget*);

// Opened once, and never closed: the windows it makes live on.
NewHistoryWindow Factory(QString& error)
{
    static NewHistoryWindow factory = nullptr;
    if (factory != nullptr)
        return factory;
    QStringList reasons;
    for (const QString& file : VoltageHistoryModule::ModuleFiles(QCoreApplication::applicationDirPath()))
    {
        QLibrary module(file);
        module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!module.load())
        {
            reasons << module.errorString();
            continue;
        }
        factory = reinterpret_cast<NewHistoryWindow>(module.resolve("NewVoltageHistoryWindow"));
        if (factory != nullptr)
            return factory;
        reasons << module.errorString();
    }
    error = reasons.join(QLatin1Char('\n'));
    return nullptr;
}
} // namespace

QStringList VoltageHistoryModule::ModuleFiles(const QString& programFolder)
{
    QStringList files;
    const QString buildFolder = QStringLiteral(QUORREL_BUILD_DIR);
    if (QDir::cleanPath(programFolder).startsWith(buildFolder + QLatin1Char('/')))
        files << QStringLiteral(QUORREL_HISTORY_MODULE_BUILT);
    files << QDir::cleanPath(programFolder + QLatin1Char('/') + QStringLiteral(QUORREL_HISTORY_MODULE_FROM_BINDIR));
    return files;
}

VoltageHistoryWindow* VoltageHistoryModule::NewWindow(QWidget* parent, QString& error)
{
    const NewHistoryWindow factory = Factory(error);
    return factory != nullptr ? factory(parent) : nullptr;
}
