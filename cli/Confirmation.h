#pragma once

// A yes/no question before something that cannot be undone, as the window
// asks in a message box. Only a person at a terminal is asked: a command run
// from a script takes --yes instead.

// Whether a person can be asked: standard input and standard error are both a terminal.
bool CanAsk();

// Prints "QUESTION [y/N] " on standard error and reads one line from standard
// input; only an explicit yes (y, Y, yes, Yes, YES) is true. End of input is no.
bool AskYesNo(const char* question);
