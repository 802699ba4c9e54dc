#pragma once

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

// The blank-separated words of text.
inline std::vector<std::string> Words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

inline bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Every --NAME in text, in order: "--simulate=FILE" gives --simulate, and a
// bare "--" (the end of options) gives nothing.
inline std::vector<std::string> LongOptionsIn(const std::string& text)
{
    static const std::regex longOption{R"(--[A-Za-z0-9][A-Za-z0-9-]*)"};
    std::vector<std::string> options;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), longOption); it != std::sregex_iterator(); ++it)
        options.push_back(it->str());
    return options;
}
