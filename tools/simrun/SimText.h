#pragma once
// The text files of the simrun runs: lines of words, "#" starting a comment
// that runs to the end of the line.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// The whole file; false when it cannot be opened.
inline bool SimReadFile(const std::filesystem::path& kPath, std::string& strText)
{
    std::ifstream in(kPath, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    strText = text.str();
    return true;
}

// An integer word within [iLow, iHigh].
inline bool SimReadInt(const std::string& strWord, long iLow, long iHigh, long& i)
{
    if (strWord.empty())
        return false;
    char* pEnd = nullptr;
    i = std::strtol(strWord.c_str(), &pEnd, 10);
    return !*pEnd && i >= iLow && i <= iHigh;
}

// The next word as an integer within [iLow, iHigh].
inline bool SimReadInt(std::istringstream& in, long iLow, long iHigh, long& i)
{
    std::string strWord;
    return static_cast<bool>(in >> strWord) && SimReadInt(strWord, iLow, iHigh, i);
}

// Calls f(words, first word) for each line that has a word, its comment cut
// off; the first line f refuses stops the walk with "<what> line N is
// malformed" in strError.
template <class F>
bool ForEachSimLine(const std::string& strText, const char* pszWhat, std::string& strError, F&& f)
{
    std::istringstream in(strText);
    std::string strLine;
    int iLine = 0;
    while (std::getline(in, strLine)) {
        iLine++;
        if (const size_t uHash = strLine.find('#'); uHash != std::string::npos)
            strLine.resize(uHash);
        std::istringstream words(strLine);
        std::string strFirst;
        if (!(words >> strFirst))
            continue;
        if (!f(words, strFirst)) {
            strError = std::string(pszWhat) + " line " + std::to_string(iLine) + " is malformed";
            return false;
        }
    }
    return true;
}
