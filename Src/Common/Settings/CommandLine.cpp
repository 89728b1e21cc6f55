/*
 * Turns the process arguments into one line of text and reads the game's options back out of it.
 * Join builds the line, and the constructor keeps it and splits it once into m_Args. The
 * whole-line checks search the raw text, while the folder and map lookups walk the split
 * arguments, where quotes are already gone.
 */
#include "Src/Common/Settings/CommandLine.h"

#include <cstring>
#include <string>

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool HoldsBlank(const char* pszText)
{
    for (; *pszText; ++pszText) {
        if (IsBlank(*pszText))
            return true;
    }
    return false;
}

const char* const LOCAL_DIR_OPTION = "-local_dir";

using TArgText = std::basic_string<char, std::char_traits<char>, CQSTLAllocator<char>>;
}

CCommandLine::CCommandLine(const char* pszText) : m_strText(pszText ? pszText : "")
{
    Split(m_strText.GetText(), m_Args);
}

CQString CCommandLine::Join(int argc, const char* const* argv)
{
    CQString text;
    // Starts at 1 because argv[0] is the program itself. A null argument is written as an empty
    // quoted one, so it keeps its place.
    for (int i = 1; argv && i < argc; ++i) {
        const char* pszArg = argv[i] ? argv[i] : "";
        if (i > 1)
            text.Append(" ");
        const bool bQuote = !*pszArg || HoldsBlank(pszArg);
        if (bQuote)
            text.Append("\"");
        text.Append(pszArg);
        if (bQuote)
            text.Append("\"");
    }
    return text;
}

void CCommandLine::Split(const char* pszText, TArgList& args)
{
    args.clear();
    if (!pszText)
        return;
    const char* p = pszText;
    for (;;) {
        while (IsBlank(*p))
            ++p;
        if (!*p)
            return;
        TArgText arg;
        bool bQuoted = false;
        // A quote only toggles the state and does not end the argument, so a"b c"d becomes the
        // single argument ab cd. A bare pair of quotes yields an empty argument.
        for (; *p && (bQuoted || !IsBlank(*p)); ++p) {
            if (*p == '"')
                bQuoted = !bQuoted;
            else
                arg.push_back(*p);
        }
        args.push_back(CQString(arg.c_str()));
    }
}

bool CCommandLine::IsWholeLine(const char* pszWord) const
{
    return pszWord && strcmp(m_strText.GetText(), pszWord) == 0;
}

bool CCommandLine::IsNetGame() const
{
    return strstr(m_strText.GetText(), "netgame") != nullptr;
}

CQString CCommandLine::GetLocalDirOption() const
{
    // The bound i + 1 leaves out the last argument, since an option there has nothing after it to
    // read.
    for (size_t i = 0; i + 1 < m_Args.size(); ++i) {
        if (!m_Args[i].Equals(LOCAL_DIR_OPTION) || m_Args[i + 1].IsEmpty())
            continue;
        CQString folder = m_Args[i + 1];
        // The index cannot fall below zero, because empty folder arguments were skipped above.
        const char cLast = folder.GetText()[folder.GetLength() - 1];
        if (cLast != '/' && cLast != '\\')
            folder.Append("/");
        return folder;
    }
    return CQString();
}

CQString CCommandLine::GetStartMapName() const
{
    for (size_t i = 0; i < m_Args.size(); ++i) {
        const CQString& arg = m_Args[i];
        if (arg.Equals(LOCAL_DIR_OPTION)) {
            ++i;  // its folder is no map
            continue;
        }
        if (arg.IsEmpty() || arg.GetText()[0] == '-' || arg.Equals("netgame"))
            continue;
        // For example, "town" becomes "DATA/maps/temp/town", while "maps\town" is returned
        // unchanged. A forward slash does not count as a path here, so "maps/town" still gets the
        // prefix.
        return arg.Find('\\') < 0 ? CQString::ConcatToText("DATA/maps/temp/", arg) : arg;
    }
    return CQString();
}
