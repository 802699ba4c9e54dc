#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

inline constexpr const char* ResultsNotWrittenText = "Could not write the results to standard output";

// A JSON document as one line of text, without its line end: what Document
// writes, and what anything else that hands on the same document sends.
// Device strings are narrowed bytes and need not be UTF-8: such bytes become
// U+FFFD rather than ending the program.
std::string DocumentText(const nlohmann::json& document);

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
    // Runs before anything is written to the stream; what it throws ends the
    // command before the result goes out.
    void SetBeforeOutput(std::function<void()> hook) { m_beforeOutput = std::move(hook); }
    void Line(const std::string& text);
    // Bytes exactly as they are, no line end added: a file's text as a result.
    void Write(std::string_view bytes);
    void Flush();
    void Document(const nlohmann::json& document);

private:
    void NoteFailure(); // keeps the first error number

    void BeforeOutput();

    std::FILE* m_stream;
    std::function<void()> m_beforeOutput;
    bool m_json;
    int m_error = 0;
    bool m_failed = false; // the failure was raised once
};
