/*
 * Puts a yes/no question on standard error, leaving standard output alone.
 */
#include "cli/Confirmation.h"

#include <cstdio>
#include <string>
#include <unistd.h>

bool CanAsk()
{
    return ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

bool AskYesNo(const char* question)
{
    std::fprintf(stderr, "%s [y/N] ", question);
    std::fflush(stderr);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr)
        return false;
    const std::string text(answer);
    // fgets keeps the newline, so a "y" cut short by end of input is no.
    return text == "y\n" || text == "Y\n" || text == "yes\n" || text == "YES\n" || text == "Yes\n";
}
