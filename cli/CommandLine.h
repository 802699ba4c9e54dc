#pragma once

namespace CLI
{
class App;
}
struct GlobalOptions;
class CommandRegistry;
class Clock;

// Makes app quorrelctl's command line: its name and help, the global options
// (parsed into options) and every command (registered in registry). The
// program runs on it, and the tests read it to check that the completion
// script and the man page offer what it has.
void BuildCommandLine(CLI::App& app, GlobalOptions& options, CommandRegistry& registry);

// quorrelctl: parses the command line, runs the command given, and returns
// the exit status (see ExitStatus). A run interrupted by a signal that it
// held back until its work was done (import) ends by that signal instead.
// The clock times the device link and the pauses the user asks for.
int RunCommandLine(int argc, char** argv);
int RunCommandLine(int argc, char** argv, Clock& clock);
