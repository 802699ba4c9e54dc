#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

inline constexpr const char* ResultsNotWrittenText = "Could not write the results to standard output";

// Where results go: lines of text, or with --json one JSON document per
// result, each on a line of its own. Nothing else is written to it. A result
// of several lines goes out in one piece when its writer flushes it (a
// document at once), so that a watching reader sees each whole.
//
// Results that cannot be written (a full disk, a closed file) end the
// command: Flush fails with a CommandFailure (ExitStatus::Failed) once
// anything written so far did not get out, so a watch stops at the first
// report lost instead of polling on for no one. The run flushes once more at
// its end, which catches the lines no writer flushed. The failure is raised
// once; the command has ended with it.
class ResultOutput
{
public:
    ResultOutput(std::FILE* stream, bool json) : m_stream(stream), m_json(json) {}

    bool Json() const { return m_json; }
    void Line(const std::string& text);
    // Bytes exactly as they are, no line end added: a file's text as a result.
    void Write(std::string_view bytes);
    void Flush();
    void Document(const nlohmann::json& document);

private:
    void NoteFailure(); // keeps the first error number

    std::FILE* m_stream;
    bool m_json;
    int m_error = 0;
    bool m_failed = false; // the failure was raised once
};
