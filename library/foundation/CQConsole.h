#pragma once
// The developer console's interpreter: a line holds commands separated by
// ";" or line breaks; each command is found by the string id of its first
// word in one process-wide table, after the aliases stored on that id.
// There is no quoting or escape character.
#include <cstdint>

#include "library/foundation/CQObject.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQTextCursor.h"

class CQString;

enum : int
{
    CONSOLE_MAX_COMMANDS = 1024,
    // Aliases being expanded at once (each inside the one before).
    CONSOLE_MAX_ALIAS_DEPTH = 64,
    // Commands and alias expansions one outermost Execute may run: aliases
    // that expand to several copies of the next one grow exponentially.
    CONSOLE_MAX_COMMANDS_PER_EXECUTE = 65536,
};

// The interpreter's scanning steps over the shared text cursor. Each
// returned range ends just after its last non-blank character.
using TCharPredicate = bool (*)(char c);
// Over separators.
void SkipDelimiters(TTextCursor& cursor);
// The token up to the next separator; the cursor stays on the separator.
TTextRange ScanWord(TTextCursor& cursor);
// From just after an opening bracket: the token up to the closing bracket
// that matches it at depth 1, which is not consumed. Bracket kinds are not
// matched against each other.
TTextRange ScanBalanced(TTextCursor& cursor, TCharPredicate pfnOpen, TCharPredicate pfnClose, TCharPredicate pfnBlank);
TTextRange ScanBracketed(TTextCursor& cursor);

bool IsSpace(char c);        // space, tab, carriage return, line feed
bool IsLineBreak(char c);    // carriage return, line feed
bool IsOpenBracket(char c);  // ( [ {
bool IsCloseBracket(char c); // ) ] }
bool IsCommandSeparator(char c);  // ; carriage return, line feed

class CQConsole
{
public:
    class CCommand : public CQObject
    {
        QCLASS_DECLARE(CCommand)

        // Appends itself to the command table while it has room; further
        // commands are not registered. A command leaves the table when it is
        // destroyed.
        CCommand(const char* pszName, const char* pszHelp);
        ~CCommand() override;
        CCommand(const CCommand&) = delete;
        CCommand& operator=(const CCommand&) = delete;

        virtual void Execute(CQConsole* pConsole, const char* pszArgs);
        virtual void OnExecute(CQConsole* pConsole, const char* pszArgs);

        const CQSID& GetName() const { return m_sidName; }
        const char* GetHelp() const { return m_pszHelp; }
        bool IsRegistered() const;

    private:
        CQSID m_sidName;
        const char* m_pszHelp;
    };

    CQConsole() = default;
    CQConsole(const CQConsole&) = delete;
    CQConsole& operator=(const CQConsole&) = delete;
    virtual ~CQConsole();

    // Shows one line; the base shows nothing.
    virtual void Print(const char* pszText);
    virtual void Printf(const char* pszFormat, ...);
    // Prints "Unrecognised command" when the line fails.
    virtual void ExecuteAndReport(const char* pszText);
    // Runs every command of the text (zero-terminated when pEnd is null);
    // false when any command had neither an alias nor a registered command,
    // or when the line ran into the command cap (logged; the rest is dropped).
    virtual bool Execute(const char* pszText, const char* pEnd);
    // While a target is set, it receives the input after each token in place
    // of the commands. Null ends the redirection.
    virtual void SetRedirect(CCommand* pTarget, void* pData);

    CCommand* GetRedirect() const { return m_pRedirect; }
    void* GetRedirectData() const { return m_pRedirectData; }

    // Null for the null id.
    static CCommand* FindCommand(const CQSID& sidName);
    // A text is stored as the "alias" variable of the name's property list;
    // null removes it.
    static void SetAlias(const char* pszText, const CQSID& sidName);
    // Empty when the name has no alias.
    static CQString GetAlias(const CQSID& sidName);

    static int GetCommandCount();
    static CCommand* GetCommandAt(int i);
    // Exchanges two entries of the table (the game's help listing sorts it
    // in place); indices outside the table change nothing.
    static void SwapCommands(int i, int j);

private:
    // Runs one command token [pBegin, pEnd); the arguments may be passed in
    // place when bInPlace (the token ends at the terminator of the text).
    bool RunCommand(const char* pBegin, const char* pEnd, bool bInPlace);
    bool IsExpanding(uint32_t uName) const;

    CCommand* m_pRedirect = nullptr;
    void* m_pRedirectData = nullptr;
    // Names whose aliases are being expanded, outermost first: an alias is
    // not expanded again inside its own expansion.
    uint32_t m_auExpanding[CONSOLE_MAX_ALIAS_DEPTH] = {};
    int m_iExpanding = 0;
    // Nesting of Execute (aliases, commands that run lines) and what the
    // outermost call has run so far.
    int m_iExecuteDepth = 0;
    int m_iCommandsRun = 0;
    bool m_bCapReached = false;
};
