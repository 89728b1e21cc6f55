/*
 * Cuts a text into commands at semicolons, line breaks and brackets, and runs each through a
 * global table that commands enter when constructed and leave when destroyed. Execute cuts the
 * pieces; RunCommand splits off the name, tries an alias first and then the table. An alias is
 * expanded by calling Execute again, so the nesting depth, the command count, the cap flag and the
 * list of names being expanded are shared by all nested calls on one console.
 */
#include "library/foundation/CQConsole.h"

#include <cstdarg>

#include "library/foundation/CQLog.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Zero-initialised, so commands of other files can register from their
// static initializers in any order.
CQConsole::CCommand* s_apCommands[CONSOLE_MAX_COMMANDS];
// Entries below this count are filled without gaps, so the searches need no null check.
int s_iCommandCount;

bool s_abSeparators[256];
bool s_bCharSetBuilt;

void BuildCharSet()
{
    s_abSeparators[static_cast<unsigned char>(';')] = true;
    s_abSeparators[static_cast<unsigned char>('\r')] = true;
    s_abSeparators[static_cast<unsigned char>('\n')] = true;
    s_bCharSetBuilt = true;
}

const CQSID& AliasName()
{
    static const CQSID s_sidAlias("alias");
    return s_sidAlias;
}

void TrimTrailingBlanks(TTextRange& range, TCharPredicate pfnBlank)
{
    while (range.m_pEnd > range.m_pBegin && pfnBlank(range.m_pEnd[-1]))
        --range.m_pEnd;
}
}  // namespace

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

bool IsOpenBracket(char c)
{
    return c == '(' || c == '[' || c == '{';
}

bool IsCloseBracket(char c)
{
    return c == ')' || c == ']' || c == '}';
}

bool IsCommandSeparator(char c)
{
    if (!s_bCharSetBuilt)
        BuildCharSet();
    return s_abSeparators[static_cast<unsigned char>(c)];
}

void SkipDelimiters(TTextCursor& cursor)
{
    while (IsCommandSeparator(cursor.Peek()))
        cursor.Advance();
}

// The range is a whole command with its arguments: "map a ; quit" gives "map a". Only the range is
// trimmed; the cursor stays on the separator.
TTextRange ScanWord(TTextCursor& cursor)
{
    TTextRange range;
    range.m_pBegin = cursor.m_pPos;
    cursor.SkipUntil(IsCommandSeparator);
    range.m_pEnd = cursor.m_pPos;
    TrimTrailingBlanks(range, IsSpace);
    return range;
}

// Expects the cursor just past the opening bracket, hence the starting depth of 1, and leaves it
// on the matching closing one. From "a (b) c) d" it returns "a (b) c". The kinds of bracket are
// not matched with each other, and without a closing one the range runs to the end.
TTextRange ScanBalanced(TTextCursor& cursor, TCharPredicate pfnOpen, TCharPredicate pfnClose, TCharPredicate pfnBlank)
{
    TTextRange range;
    range.m_pBegin = cursor.m_pPos;
    int iDepth = 1;
    while (!cursor.AtEnd())
    {
        char c = cursor.Peek();
        if (pfnClose(c))
        {
            if (iDepth == 1)
                break;
            --iDepth;
        }
        else if (pfnOpen(c))
        {
            ++iDepth;
        }
        cursor.Advance();
    }
    range.m_pEnd = cursor.m_pPos;
    TrimTrailingBlanks(range, pfnBlank);
    return range;
}

TTextRange ScanBracketed(TTextCursor& cursor)
{
    return ScanBalanced(cursor, IsOpenBracket, IsCloseBracket, IsSpace);
}

CQConsole::CCommand::CCommand(const char* pszName, const char* pszHelp) : m_sidName(pszName), m_pszHelp(pszHelp)
{
    // When the table is full the command is left out, and IsRegistered tells so.
    if (s_iCommandCount < CONSOLE_MAX_COMMANDS)
        s_apCommands[s_iCommandCount++] = this;
}

CQConsole::CCommand::~CCommand()
{
    // A destroyed command must not stay findable.
    for (int i = 0; i < s_iCommandCount; ++i)
    {
        if (s_apCommands[i] != this)
            continue;
        // Moves the later entries down by one, which keeps the table dense and in order.
        for (int j = i + 1; j < s_iCommandCount; ++j)
            s_apCommands[j - 1] = s_apCommands[j];
        s_apCommands[--s_iCommandCount] = nullptr;
        break;
    }
}

void CQConsole::CCommand::Execute(CQConsole* pConsole, const char* pszArgs)
{
    OnExecute(pConsole, pszArgs);
}

void CQConsole::CCommand::OnExecute(CQConsole*, const char*)
{
}

bool CQConsole::CCommand::IsRegistered() const
{
    for (int i = 0; i < s_iCommandCount; ++i)
    {
        if (s_apCommands[i] == this)
            return true;
    }
    return false;
}

CQConsole::~CQConsole() = default;

void CQConsole::Print(const char*)
{
}

void CQConsole::Printf(const char* pszFormat, ...)
{
    CQString text;
    va_list args;
    va_start(args, pszFormat);
    text.FormatV(pszFormat, args);
    va_end(args);
    Print(text.GetText());
}

void CQConsole::ExecuteAndReport(const char* pszText)
{
    // The message appears once for the whole text, even if only one of several commands failed or
    // the command cap was reached.
    if (!Execute(pszText, nullptr))
        Print("Unrecognised command");
}

void CQConsole::SetRedirect(CCommand* pTarget, void* pData)
{
    m_pRedirect = pTarget;
    m_pRedirectData = pData;
}

bool CQConsole::Execute(const char* pszText, const char* pEnd)
{
    if (!s_bCharSetBuilt)
        BuildCharSet();
    // Only the outermost call resets the count and the flag. Commands run through aliases thus
    // count against the same cap, which bounds aliases that multiply each other.
    if (m_iExecuteDepth++ == 0)
    {
        m_iCommandsRun = 0;
        m_bCapReached = false;
    }
    bool bResult = true;
    TTextCursor cursor(pszText, pEnd);
    while (!cursor.AtEnd() && !m_bCapReached)
    {
        cursor.SkipSpaces();
        TTextRange token;
        if (IsOpenBracket(cursor.Peek()))
        {
            cursor.Advance();
            cursor.SkipSpaces();
            token = ScanBracketed(cursor);
        }
        else
        {
            token = ScanWord(cursor);
        }
        // A piece that ends at the terminator of the input can be passed on without a copy. In
        // "quit; map x" the first piece ends at the semicolon and is copied, while the second is
        // used in place.
        bool bInPlace = !pEnd && *token.m_pEnd == 0;
        cursor.Advance();
        SkipDelimiters(cursor);

        // With a redirect set, the piece just cut is not run here; the target is called with the
        // text after it, on each pass of the loop.
        if (m_pRedirect)
        {
            // The target gets the rest of the input as a terminated text: in
            // place only when the input is terminated itself.
            if (!pEnd)
            {
                m_pRedirect->Execute(this, cursor.m_pPos);
            }
            else
            {
                const char* pRestEnd = cursor.m_pPos;
                while (pRestEnd < pEnd && *pRestEnd)
                    ++pRestEnd;
                CQString rest = CQString::FromBuffer(cursor.m_pPos, static_cast<int>(pRestEnd - cursor.m_pPos));
                m_pRedirect->Execute(this, rest.GetText());
            }
            continue;
        }
        // Empty pieces (";;", a blank after the last separator) name no command.
        if (token.m_pBegin == token.m_pEnd)
            continue;
        if (++m_iCommandsRun > CONSOLE_MAX_COMMANDS_PER_EXECUTE)
        {
            LogPrintf("WARN", "console: more than %d commands in one line, the rest is dropped\n",
                      static_cast<int>(CONSOLE_MAX_COMMANDS_PER_EXECUTE));
            // The flag also ends the loops of the enclosing calls, so the outer text stops as
            // well.
            m_bCapReached = true;
            break;
        }
        // A failed command does not stop the ones after it; it only makes the overall result
        // false.
        if (!RunCommand(token.m_pBegin, token.m_pEnd, bInPlace))
            bResult = false;
    }
    --m_iExecuteDepth;
    return bResult && !m_bCapReached;
}

bool CQConsole::RunCommand(const char* pBegin, const char* pEnd, bool bInPlace)
{
    const char* pNameEnd = pBegin;
    while (pNameEnd < pEnd && !IsSpace(*pNameEnd))
        ++pNameEnd;
    const char* pArgs = pNameEnd;
    while (pArgs < pEnd && IsSpace(*pArgs))
        ++pArgs;

    CQSIDLookup sidName;
    CQSIDLookup::FromRange(false, pNameEnd, &sidName, pBegin);
    if (sidName.IsNull())
        return false;

    uint32_t uName = sidName.GetValue();
    CQString alias = GetAlias(sidName);
    // A name already being expanded goes straight to the command table. An alias "quit" with the
    // text "quit now" therefore reaches the real command and does not expand forever.
    if (!alias.IsEmpty() && !IsExpanding(uName))
    {
        if (m_iExpanding >= CONSOLE_MAX_ALIAS_DEPTH)
            return false;
        // The arguments follow the alias text: with "go" standing for "map a", the input "go b"
        // runs "map a b". If the alias holds several commands, they go to the last one.
        alias.Append(" ");
        CQString args = CQString::FromBuffer(pArgs, static_cast<int>(pEnd - pArgs));
        alias.AppendString(args);
        m_auExpanding[m_iExpanding++] = uName;
        bool bResult = Execute(alias.GetText(), nullptr);
        --m_iExpanding;
        return bResult;
    }

    CCommand* pCommand = FindCommand(sidName);
    if (!pCommand)
        return false;
    if (bInPlace)
    {
        pCommand->Execute(this, pArgs);
    }
    else
    {
        CQString args = CQString::FromBuffer(pArgs, static_cast<int>(pEnd - pArgs));
        pCommand->Execute(this, args.GetText());
    }
    // True means that a command was found and called, not that it achieved anything.
    return true;
}

bool CQConsole::IsExpanding(uint32_t uName) const
{
    for (int i = 0; i < m_iExpanding; ++i)
    {
        if (m_auExpanding[i] == uName)
            return true;
    }
    return false;
}

CQConsole::CCommand* CQConsole::FindCommand(const CQSID& sidName)
{
    if (sidName.IsNull())
        return nullptr;
    // If two commands share a name, the one earlier in the table is found.
    for (int i = 0; i < s_iCommandCount; ++i)
    {
        if (s_apCommands[i]->GetName() == sidName)
            return s_apCommands[i];
    }
    return nullptr;
}

void CQConsole::SetAlias(const char* pszText, const CQSID& sidName)
{
    // A null text removes the alias. An empty one is stored, but RunCommand treats it as no alias.
    if (pszText)
    {
        CQVarList* pList = sidName.GetProperties<CQVarList>(true);
        if (pList)
            pList->SetVar(AliasName(), str(CQString(pszText)));
        return;
    }
    CQVarList* pList = sidName.GetProperties<CQVarList>(false);
    if (pList)
        pList->RemoveVar(AliasName());
}

CQString CQConsole::GetAlias(const CQSID& sidName)
{
    CQString text;
    CQVarList* pList = sidName.GetProperties<CQVarList>(false);
    if (pList)
        pList->GetStr(text, AliasName());
    return text;
}

int CQConsole::GetCommandCount()
{
    return s_iCommandCount;
}

CQConsole::CCommand* CQConsole::GetCommandAt(int i)
{
    return i >= 0 && i < s_iCommandCount ? s_apCommands[i] : nullptr;
}

void CQConsole::SwapCommands(int i, int j)
{
    if (i < 0 || j < 0 || i >= s_iCommandCount || j >= s_iCommandCount)
        return;
    CCommand* pCommand = s_apCommands[i];
    s_apCommands[i] = s_apCommands[j];
    s_apCommands[j] = pCommand;
}

QCLASS_REGISTER_ABSTRACT_NAMED(CQConsole::CCommand, CQObject, "CCommand")
