#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

#include "model/VoltageHistory.h"

class QWidget;

// The voltage history's window lives in a module of its own, with the chart
// library it draws with: the programs open the module when the history is
// first shown, so that a start that never shows it does not load and
// relocate the charts' libraries. Where the module is looked for: beside
// the installed programs (the library folder, as installed), and for a
// program run where it was built, the module the same build made (never
// that path for an installed program: a folder others may write to is not
// searched).
class VoltageHistoryModule
{
public:
    // A new history window (a VoltageHistoryWindow), a child of parent; null
    // when the module could not be opened, with why in `error`.
    static QWidget* NewWindow(QWidget* parent, QString& error);
    // VoltageHistoryWindow::ShowHistory on a window NewWindow made.
    static void ShowHistory(QWidget* window, const VoltageHistory& history, uint64_t nowMs,
                            std::optional<IgnitionLimits> limits);

    // The files tried, in order, for a program in programFolder.
    static QStringList ModuleFiles(const QString& programFolder);
};
