/*
 * Loads the history window's library on first use and forwards two calls to functions looked up in
 * it by name. Both calls go through Calls, which tries the candidate files in order and keeps the
 * first that gives both functions. A success lasts for the process, while after a failure the next
 * call tries the files again.
 */
#include "ui/VoltageHistoryModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace
{
// What the module gives (VoltageHistoryWindow.h): the programs call it only
// through these, so that they link nothing of the window itself.
struct ModuleCalls
{
    QWidget* (*newWindow)(QWidget*) = nullptr;
    void (*showHistory)(QWidget*, const VoltageHistory&, uint64_t, std::optional<IgnitionLimits>) = nullptr;
};

// Opened once, and never closed: the windows it makes live on.
const ModuleCalls* Calls(QString& error)
{
    static ModuleCalls calls;
    if (calls.newWindow != nullptr)
        return &calls;
    QStringList reasons;
    for (const QString& file : VoltageHistoryModule::ModuleFiles(QCoreApplication::applicationDirPath()))
    {
        // Destroying a QLibrary does not unload its file, so the resolved pointers outlive this
        // local.
        QLibrary module(file);
        module.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!module.load())
        {
            reasons << module.errorString();
            continue;
        }
        // The casts are unchecked: a changed signature in the module must be changed in
        // ModuleCalls too.
        const auto newWindow = reinterpret_cast<decltype(calls.newWindow)>(module.resolve("NewVoltageHistoryWindow"));
        const auto showHistory = reinterpret_cast<decltype(calls.showHistory)>(module.resolve("ShowVoltageHistory"));
        if (newWindow != nullptr && showHistory != nullptr)
        {
            calls = ModuleCalls{newWindow, showHistory};
            return &calls;
        }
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
    // The added slash keeps out siblings: for a build folder /a/build, /a/build/bin matches and
    // /a/build2/bin does not.
    if (QDir::cleanPath(programFolder).startsWith(buildFolder + QLatin1Char('/')))
        files << QStringLiteral(QUORREL_HISTORY_MODULE_BUILT);
    files << QDir::cleanPath(programFolder + QLatin1Char('/') + QStringLiteral(QUORREL_HISTORY_MODULE_FROM_BINDIR));
    return files;
}

QWidget* VoltageHistoryModule::NewWindow(QWidget* parent, QString& error)
{
    const ModuleCalls* calls = Calls(error);
    return calls != nullptr ? calls->newWindow(parent) : nullptr;
}

void VoltageHistoryModule::ShowHistory(QWidget* window, const VoltageHistory& history, uint64_t nowMs,
                                       std::optional<IgnitionLimits> limits)
{
    QString error;
    if (const ModuleCalls* calls = Calls(error)) // opened already: the window was made from it
        calls->showHistory(window, history, nowMs, limits);
}
