#pragma once

#include <string>

#include "support/Clock.h"
#include "transfer/ConnectionSource.h"
#include "transfer/SettingsFileContents.h"
#include "transfer/TransferReport.h"

// The settings file: device memory 0x3C00-0x3FFF as 64 lines of 16 bytes
// behind a six-line header, every line ending in CR CR LF.
inline constexpr const char* SettingsFileName = "settings.ini";

enum class ExportOutcome
{
    Done,
    TargetRefused, // the file cannot be made (not a regular file, read-only, no such folder): nothing sent
    Failed,        // the device or the disk failed on the way: the old file is as it was
};

struct ExportResult
{
    ExportOutcome outcome = ExportOutcome::Failed;
    std::string problem; // why it did not succeed, for a person
    explicit operator bool() const { return outcome == ExportOutcome::Done; }
};

// Device memory to the file. The new file is made beside the old one (links
// followed to the file they name) and takes its place only when complete and
// on disk, so a failed export leaves an existing file exactly as it was.
ExportResult ExportSettings(ConnectionSource& source, Clock& clock, const std::string& fileName,
                            TransferReport& report);
// The same copy as the file's text, for a caller that writes it elsewhere
// (quorrelctl to standard output): text is set only when the export is done,
// so a failed one leaves nothing half-made to write.
ExportResult ExportSettingsText(ConnectionSource& source, Clock& clock, std::string& text, TransferReport& report);

// A settings file's text for memory, byte for byte as an export writes it:
// the header, then the 64 data lines, every line ending in CR CR LF.
std::string SettingsFileText(const SettingsMemory& memory);

enum class ImportOutcome
{
    Done,         // all 64 pieces written and confirmed
    FileNotFound, // the file cannot be opened: nothing sent
    FileRefused,  // the file is not a complete settings file: nothing sent
    Failed,       // the device failed on the way and may be partly written: fall back to factory defaults
};

struct ImportResult
{
    ImportOutcome outcome = ImportOutcome::Failed;
    // Why it did not succeed, for a person: the file, the line and what is
    // wrong with it; or what the device did (went away, did not answer, stored
    // other bytes).
    std::string problem;
};

// The file to device memory. The whole file is read and checked first; only
// a complete one is written, piece by piece, each write's echo compared with
// the file. Opening the file leaves a trace line (see OpeningTrace).
ImportResult ImportSettings(ConnectionSource& source, Clock& clock, const std::string& fileName, TransferReport& report,
                            OpeningTrace trace = OpeningTrace::Shown);
// The same for a file already read (the command-line tool reads it before it
// looks for the device).
ImportResult ImportSettings(ConnectionSource& source, Clock& clock, const SettingsFileContents& contents,
                            TransferReport& report);

// After a failed import: restores the device's factory parameters (script
// memory keeps what the import left) and waits for the device's answer.
// Sends nothing and returns false without a connection.
bool LoadFactoryDefaults(ConnectionSource& source);

// Status texts.
inline constexpr const char* ExportInProgressText = "IN PROGRESS (Device ===> File)";
inline constexpr const char* ExportSuccessText = "SUCCESS (Device ===> File)";
inline constexpr const char* ExportErrorText = "ERROR (Device ===> File)";
inline constexpr const char* ExportTimeoutText = "TIMEOUT ERROR (Device ===> File)";
inline constexpr const char* ImportInProgressText = "IN PROGRESS (Device <=== File)";
inline constexpr const char* ImportSuccessText = "SUCCESS (Device <=== File)";
inline constexpr const char* ImportFileNotFoundText = "FILE NOT FOUND (Device <=== File)";
inline constexpr const char* ImportWriteErrorText = "WRITE ERROR (Device <=== File)";
inline constexpr const char* ImportFileErrorText = "FILE ERROR (Device <=== File)";
// Said after a refused file's problem.
inline constexpr const char* NothingWrittenText = "Nothing was written to the device.";
inline constexpr const char* FactoryDefaultsLoadedText = "Write error occured! Factory defaults loaded for parameters!";
