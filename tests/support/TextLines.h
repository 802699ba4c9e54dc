#pragma once

#include <string>
#include <vector>

// The lines of a program's output, without their line ends; a last line
// without one is a line too (LastLineEnds says whether there was one).
inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start))
    {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

inline bool LastLineEnds(const std::string& text)
{
    return text.empty() || text.back() == '\n';
}
