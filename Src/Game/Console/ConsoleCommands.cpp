// The console's own commands: help, alias and bind.
#include "Src/Game/Console/ConsoleCommands.h"

#include <cstring>

#include "Src/Common/App/CBaseApp.h"
#include "Src/Game/Console/CBindEvents.h"
#include "Src/Game/Console/CGameCommand.h"
#include "Src/Game/Console/CGameConsoleBase.h"
#include "library/foundation/CQSIDBinding.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/shell/CQInput.h"

namespace
{
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Byte order after folding ASCII letters to lower case.
int CompareNoCase(const char* a, const char* b)
{
    // Testing only a for its end is enough: if b ends first, its zero differs from a's character
    // and stops the loop.
    while (*a && LowerAscii(*a) == LowerAscii(*b))
    {
        ++a;
        ++b;
    }
    // The bytes are compared as unsigned, so characters above 127 sort after the ASCII ones
    // whatever the sign of char.
    return static_cast<unsigned char>(LowerAscii(*a)) - static_cast<unsigned char>(LowerAscii(*b));
}

const char* CommandName(int i)
{
    return CQConsole::GetCommandAt(i)->GetName().GetTextPointer();
}

void PrintCommand(CQConsole* pConsole, const CQConsole::CCommand* pCommand)
{
    pConsole->Printf("  %s%s", pCommand->GetName().GetTextPointer(), pCommand->GetHelp() ? pCommand->GetHelp() : "");
}

// The first word of the argument and the text after it and its blanks.
struct TWordAndRest
{
    CQString m_strWord;
    // Points into the argument text and is valid only as long as that text; at its terminating
    // zero when nothing follows the word.
    const char* m_pszRest;
};

TWordAndRest SplitFirstWord(const char* pszArgs)
{
    const char* p = pszArgs;
    while (*p && *p != ' ')
        ++p;
    // "F5 console" gives the word "F5" and the rest "console". An argument that begins with a
    // space gives an empty word, which the callers answer with a message.
    TWordAndRest split {CQString::FromBuffer(pszArgs, static_cast<int>(p - pszArgs)), p};
    while (*split.m_pszRest == ' ' || *split.m_pszRest == '\t' || *split.m_pszRest == '\r' || *split.m_pszRest == '\n')
        ++split.m_pszRest;
    return split;
}

const CQSID& BindName()
{
    static const CQSID s_sidBind("bind");
    return s_sidBind;
}

CQString GetIdText(const CQSID& sid, const CQSID& sidProperty)
{
    // An id without a property list leaves the text empty, and the callers read an empty text as
    // not set.
    CQString text;
    if (CQVarList* pList = sid.GetProperties<CQVarList>(false))
        pList->GetStr(text, sidProperty);
    return text;
}

// Every stored text whose id carries the property, as "text = value".
struct TListing
{
    CQConsole* m_pConsole;
    const CQSID* m_pProperty;
};

bool PrintPropertyOfNode(uint16_t uNode, const char* pszText, void* pUser)
{
    const TListing& listing = *static_cast<const TListing*>(pUser);
    CQString value = GetIdText(CQSID::FromValue(uNode), *listing.m_pProperty);
    if (!value.IsEmpty())
        listing.m_pConsole->Printf("%s = %s", pszText, value.GetText());
    return true;
}

// A name without "*" prints that one command; no argument or a mask sorts the command table and
// prints the entries that pass.
class CHelpCommand : public CGameCommand
{
public:
    CHelpCommand() : CGameCommand("help", " [cmd_mask] - lists the commands whose names match the mask") {}

    void OnExecute(CQConsole* pConsole, const char* pszArgs) override
    {
        // Only "*" makes the argument a mask. A text with "?" alone is looked up as an exact name.
        if (pszArgs[0] && !strchr(pszArgs, '*'))
        {
            const CQConsole::CCommand* pCommand = CQConsole::FindCommand(CQSIDLookup(pszArgs));
            if (pCommand)
                PrintCommand(pConsole, pCommand);
            else
                pConsole->Printf("  %s: no such command", pszArgs);
            return;
        }
        // An exchange sort in the console's own table: after each pass over j the smallest
        // remaining name stands at i. The table keeps this order afterwards, so an index into it
        // taken before help ran may name another command.
        const int iCount = CQConsole::GetCommandCount();
        for (int i = 0; i + 1 < iCount; ++i)
        {
            for (int j = i + 1; j < iCount; ++j)
            {
                if (CompareNoCase(CommandName(j), CommandName(i)) < 0)
                    CQConsole::SwapCommands(i, j);
            }
        }
        for (int i = 0; i < iCount; ++i)
        {
            const CQConsole::CCommand* pCommand = CQConsole::GetCommandAt(i);
            if (!pszArgs[0] || WildcardMatch(pszArgs, pCommand->GetName().GetTextPointer()))
                PrintCommand(pConsole, pCommand);
        }
    }
};

// The number of words picks the action: none lists the aliases, one shows that alias, and more set
// or remove it.
class CAliasCommand : public CGameCommand
{
public:
    CAliasCommand() : CGameCommand("alias", " [<name> [<value>|.]] - lists, shows, sets or removes aliases") {}

    void OnExecute(CQConsole* pConsole, const char* pszArgs) override
    {
        static const CQSID s_sidAlias("alias");
        if (!pszArgs[0])
        {
            TListing listing {pConsole, &s_sidAlias};
            CQSID::EnumNodes(PrintPropertyOfNode, &listing);
            return;
        }
        TWordAndRest split = SplitFirstWord(pszArgs);
        if (split.m_strWord.IsEmpty())
        {
            pConsole->Print("Alias name expected");
            return;
        }
        CQSID sidName(split.m_strWord.GetText());
        if (split.m_pszRest[0])
        {
            // Only a rest that is exactly "." turns into null, the removal form; "alias q . x"
            // stores the text ". x".
            CQConsole::SetAlias(strcmp(split.m_pszRest, ".") ? split.m_pszRest : nullptr, sidName);
            return;
        }
        CQString alias = CQConsole::GetAlias(sidName);
        if (alias.IsEmpty())
            pConsole->Printf("Alias \"%s\" is not defined", split.m_strWord.GetText());
        else
            pConsole->Printf("%s = %s", split.m_strWord.GetText(), alias.GetText());
    }
};

// A binding is the text of the "bind" property on the id of a key's name, which is why the list
// form walks the id nodes instead of a table of keys.
class CBindCommand : public CGameCommand
{
public:
    CBindCommand() : CGameCommand("bind", " [<key> [<value>|.]] - lists, shows, sets or removes key bindings") {}

    void OnExecute(CQConsole* pConsole, const char* pszArgs) override
    {
        if (!pszArgs[0])
        {
            TListing listing {pConsole, &BindName()};
            CQSID::EnumNodes(PrintPropertyOfNode, &listing);
            return;
        }
        TWordAndRest split = SplitFirstWord(pszArgs);
        if (split.m_strWord.IsEmpty())
        {
            pConsole->Print("Key name expected");
            return;
        }
        const int iCode = CQInput::ParseKeyText(split.m_strWord.GetText());
        // The shell's parser answers "NoKey" for every text it does not know.
        if (iCode == 0 || iCode == CQInput::KEY_NOKEY)
        {
            pConsole->Print("Invalid key");
            return;
        }
        // The id is made from the name KeyName gives for the code and modifiers, not from the
        // typed text, so setting, showing and removing agree on one name for the key.
        const CQString name = CQInput::KeyName(iCode, CQInput::ParseModifiers(split.m_strWord.GetText()));
        const CQSID sidKey = BindingId(name, true);
        if (split.m_pszRest[0])
        {
            if (!strcmp(split.m_pszRest, "."))
            {
                // Removes only the "bind" property and leaves the list's others alone; the change
                // is announced even when there was no list.
                if (CQVarList* pList = sidKey.GetProperties<CQVarList>(false))
                    pList->RemoveVar(BindName());
                NotifySIDBindingChanged(sidKey);
                return;
            }
            // The exact text "console" also makes this the console key. The binding is still
            // stored below like any other value.
            if (!strcmp(split.m_pszRest, "console"))
            {
                if (CGameConsoleBase* pGameConsole = ApplicationConsole(pConsole))
                    pGameConsole->SetConsoleKey(iCode);
            }
            if (CQVarList* pList = sidKey.GetProperties<CQVarList>(true))
                pList->SetVar(BindName(), str(CQString(split.m_pszRest)));
            NotifySIDBindingChanged(sidKey);
            return;
        }
        const CQString bound = GetIdText(sidKey, BindName());
        if (bound.IsEmpty())
            pConsole->Printf("%s is not bound", name.GetText());
        else
            pConsole->Printf("%s = %s", name.GetText(), bound.GetText());
    }

private:
    static CGameConsoleBase* ApplicationConsole(CQConsole* pConsole)
    {
        // The application's console comes first, so the key reaches it even when the line runs
        // through another console. Null when neither is a CGameConsoleBase; the caller then stores
        // just the binding.
        CBaseApp* pApp = CBaseApp::GetBaseApp();
        if (CGameConsoleBase* pAppConsole = pApp ? dynamic_cast<CGameConsoleBase*>(pApp->GetConsole()) : nullptr)
            return pAppConsole;
        return dynamic_cast<CGameConsoleBase*>(pConsole);
    }
};

// The classic greedy match: on a mismatch only the last "*" takes one more
// character, which finds a match whenever the shortest-first backtracking
// does, in time linear in pattern times text.
bool MatchFrom(const char* pPattern, const char* pText)
{
    const char* pStar = nullptr;
    const char* pStarText = nullptr;
    while (*pText)
    {
        // Tested before the literal comparison, so a "*" in the pattern stays a wildcard even
        // where the text has a "*" too.
        if (*pPattern == '*')
        {
            while (*pPattern == '*')
                ++pPattern;
            // A star at the pattern's end takes all the remaining text.
            if (!*pPattern)
                return true;
            pStar = pPattern;
            pStarText = pText;
        }
        else if (*pPattern == '?' || *pPattern == *pText)
        {
            ++pPattern;
            ++pText;
        }
        else if (pStar)
        {
            // Matching "*ab" with "aab": the first "a" fits, then "b" meets the second "a". The
            // star takes one character, the pattern returns to "ab", and the match restarts at the
            // second "a" and succeeds.
            pPattern = pStar;
            pText = ++pStarText;
        }
        else
        {
            return false;
        }
    }
    // The text is used up, so only stars, which may match nothing, can be left: "ab*" matches
    // "ab", "ab?" does not.
    while (*pPattern == '*')
        ++pPattern;
    return !*pPattern;
}

// Static storage keeps the command objects alive until the process ends.
CHelpCommand s_HelpCommand;
CAliasCommand s_AliasCommand;
CBindCommand s_BindCommand;
}  // namespace

bool WildcardMatch(const char* pszPattern, const char* pszText)
{
    // Null counts as empty text, so a null pattern matches only an empty or null text.
    return MatchFrom(pszPattern ? pszPattern : "", pszText ? pszText : "");
}
