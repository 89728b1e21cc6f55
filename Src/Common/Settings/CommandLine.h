#pragma once
// The game's command line. The process entry joins argv[1..] into one text
// with blanks, quoting the arguments that hold blanks; that text is what the
// application keeps and what the whole-line rules read (the tool modes,
// "netgame" anywhere). The options themselves are read from its arguments,
// split again with the same quoting rules.
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"

class CCommandLine
{
public:
    using TArgList = std::vector<CQString, CQSTLAllocator<CQString>>;

    explicit CCommandLine(const char* pszText);

    // argv[1..] joined with single blanks; an argument that holds a blank or
    // a tab, or is empty, is put in double quotes.
    static CQString Join(int argc, const char* const* argv);
    // Blanks and tabs separate arguments; a double quote starts or ends a
    // quoted run, which keeps its blanks. The quotes themselves are dropped.
    static void Split(const char* pszText, TArgList& args);

    const CQString& GetText() const { return m_strText; }
    const TArgList& GetArgs() const { return m_Args; }
    bool IsEmpty() const { return m_strText.IsEmpty(); }

    // The whole line is exactly the word (no blank before or after).
    bool IsWholeLine(const char* pszWord) const;
    // "netgame" anywhere in the line, even inside another word.
    bool IsNetGame() const;
    // The argument after "-local_dir" with '/' appended unless it ends in '/'
    // or '\\'; empty when the option is missing or has no argument.
    CQString GetLocalDirOption() const;
    // The first argument that is neither an option (a word beginning with
    // '-', with the argument "-local_dir" takes, or the word "netgame") nor
    // empty. A name without a backslash is looked up under
    // "DATA/maps/temp/". Its quotes went with the splitting.
    CQString GetStartMapName() const;

private:
    CQString m_strText;
    TArgList m_Args;
};
