/*
 * Writes results to a C stream and turns lost output into a command failure. Line and Write call
 * the hook, write, and only note the first error; Flush raises it, once. Document flushes right
 * away, so its failures surface there.
 */
#include "cli/ResultOutput.h"

#include <cerrno>
#include <cstring>

#include "cli/ExitStatus.h"

void ResultOutput::BeforeOutput()
{
    if (m_beforeOutput)
        m_beforeOutput();
}

void ResultOutput::Line(const std::string& text)
{
    BeforeOutput();
    // Cleared so that an error left by an earlier call is not taken for this write's; if the write
    // fails without setting it, NoteFailure records EIO.
    errno = 0;
    if (std::fputs(text.c_str(), m_stream) == EOF || std::fputc('\n', m_stream) == EOF)
        NoteFailure();
}

void ResultOutput::Write(std::string_view bytes)
{
    BeforeOutput();
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), m_stream) != bytes.size())
        NoteFailure();
}

void ResultOutput::Flush()
{
    errno = 0;
    if (std::fflush(m_stream) != 0)
        NoteFailure();
    if (m_error == 0 && std::ferror(m_stream))
        m_error = EIO; // failed in a write the stream made without telling us why
    if (m_error != 0 && !m_failed)
    {
        m_failed = true; // the command ends here; a later flush has nothing new to say
        Fail(ExitStatus::Failed, std::string(ResultsNotWrittenText) + ": " + std::strerror(m_error));
    }
}

void ResultOutput::NoteFailure()
{
    if (m_error == 0)
        m_error = errno != 0 ? errno : EIO;
}

std::string DocumentText(const nlohmann::json& document)
{
    return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void ResultOutput::Document(const nlohmann::json& document)
{
    Line(DocumentText(document));
    Flush();
}
