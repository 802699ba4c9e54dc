/*
 * Turns the settings file argument into checked contents or ends the command through Fail, so a
 * caller that gets a value back need not look at the verdict.
 */
#include "cli/SettingsFileArgument.h"

#include <cstdio>

#include "cli/ExitStatus.h"
#include "cli/Messages.h"
#include "transfer/SettingsTransfer.h"

bool IsStandardStream(const std::string& file)
{
    return file == StandardStreamArgument;
}

SettingsFileContents ReadSettingsArgument(const std::string& file)
{
    // Opening "" would only say ": No such file or directory".
    if (file.empty())
        Fail(ExitStatus::Refused,
             Explained(ImportFileErrorText, std::string(EmptySettingsFileNameText) + "\n" + NothingWrittenText));
    const SettingsFileContents contents =
        IsStandardStream(file) ? ReadSettingsStream(StandardInputName, stdin)
                               : ReadSettingsFile(file, OpeningTrace::Quiet); // the message names the file
    // Fail does not return, so the failing cases need no break. There is no default: a verdict
    // added later would reach the return below as if complete unless it gets its own case.
    switch (contents.verdict)
    {
    case SettingsFileContents::Verdict::NotFound:
        Fail(ExitStatus::Refused, Explained(ImportFileNotFoundText, contents.problem));
    case SettingsFileContents::Verdict::Refused:
        Fail(ExitStatus::Refused, Explained(ImportFileErrorText, contents.problem + "\n" + NothingWrittenText));
    case SettingsFileContents::Verdict::Complete:
        break;
    }
    return contents;
}
