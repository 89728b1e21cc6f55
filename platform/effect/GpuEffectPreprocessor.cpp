/*
 * Turns effect source into one flat text with comments removed, conditionals resolved, includes
 * inlined and macros expanded, and records for each output line the file and line it came from.
 * Run registers the host's macros and then hands the source to File, which strips comments, joins
 * continued lines and sends each logical line to Directive or Expand. An include calls File again
 * on the same PreprocessRun, so macros, the conditional stack, the output and the line map are
 * shared by all nested files. The first error sets a failed flag and ends the run, with a false
 * result passed up through the callers.
 */
#include "platform/effect/GpuEffectPreprocessor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "platform/effect/GpuEffect.h"

namespace
{
bool IsIdentStart(char c)
{
    // Plain ASCII ranges, so the result does not depend on the locale, and bytes above 127 are
    // never part of an identifier.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsSpace(char c)
{
    // Newline is left out on purpose, because it ends a line and must not be skipped as blank.
    // Carriage return counts as space, so Trim also removes the end of a CRLF line.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Moves both ends inwards over blanks; a text of blanks only gives an empty string, since the
// second loop stops at uBegin.
std::string Trim(const std::string& k)
{
    size_t uBegin = 0;
    size_t uEnd = k.size();
    while (uBegin < uEnd && IsSpace(k[uBegin]))
        ++uBegin;
    while (uEnd > uBegin && IsSpace(k[uEnd - 1]))
        --uEnd;
    return k.substr(uBegin, uEnd - uBegin);
}

// Skips a string or character literal starting at k[u]; returns the index
// behind it (the end of the text when it does not close on the line).
size_t SkipLiteral(const std::string& k, size_t u)
{
    const char cQuote = k[u++];
    while (u < k.size() && k[u] != cQuote && k[u] != '\n')
    {
        // Steps over the escaped character as well, so that the \" inside "a\"b" does not end the
        // literal.
        if (k[u] == '\\' && u + 1 < k.size())
            ++u;
        ++u;
    }
    // Steps behind the closing quote only when there is one. On a newline or at the end of the
    // text the index stays there, so a stray apostrophe affects no more than its own line.
    return u < k.size() && k[u] == cQuote ? u + 1 : u;
}

// Comments become one space each; newlines inside block comments stay, so
// that lines keep their numbers. False for a block comment that never ends.
bool StripComments(const char* pc, size_t uLength, std::string& kOut)
{
    kOut.clear();
    kOut.reserve(uLength);
    size_t u = 0;
    while (u < uLength)
    {
        const char c = pc[u];
        if (c == '"' || c == '\'')
        {
            const size_t uBegin = u++;
            while (u < uLength && pc[u] != c && pc[u] != '\n')
            {
                if (pc[u] == '\\' && u + 1 < uLength)
                    ++u;
                ++u;
            }
            if (u < uLength && pc[u] == c)
                ++u;
            kOut.append(pc + uBegin, u - uBegin);
        }
        else if (c == '/' && u + 1 < uLength && pc[u + 1] == '/')
        {
            while (u < uLength && pc[u] != '\n')
            {
                // A continuation carries the comment onto the next line.
                if (pc[u] == '\\' && u + 1 < uLength && pc[u + 1] == '\n')
                {
                    // The newline of the continued comment line is still written, or all later
                    // lines would be numbered one too low.
                    kOut += '\n';
                    ++u;
                }
                ++u;
            }
            // The newline that ends the comment is not consumed here; the next round copies it as
            // ordinary text.
            kOut += ' ';
        }
        else if (c == '/' && u + 1 < uLength && pc[u + 1] == '*')
        {
            u += 2;
            bool bClosed = false;
            while (u < uLength)
            {
                if (pc[u] == '*' && u + 1 < uLength && pc[u + 1] == '/')
                {
                    u += 2;
                    bClosed = true;
                    break;
                }
                if (pc[u] == '\n')
                    kOut += '\n';
                ++u;
            }
            // kOut keeps what was stripped so far, and File counts its newlines to give the error
            // a line.
            if (!bClosed)
                return false;
            kOut += ' ';
        }
        else
        {
            kOut += c;
            ++u;
        }
    }
    return true;
}

// One macro definition. For a variadic macro the last entry of kParams is "__VA_ARGS__", so
// Substitute finds it by name like an ordinary parameter.
struct Macro
{
    bool bFunction = false;
    bool bVariadic = false;
    std::vector<std::string> kParams;
    std::string kBody;
};

// State of one open #if group. A branch is active only if the surrounding text is active, no
// earlier branch of the group was taken and its own condition holds; bTaken remembers the second
// of these across #elif and #else.
struct Conditional
{
    bool bParentActive = true;
    bool bActive = true;
    bool bTaken = false;
    bool bElseSeen = false;
};

// The state of a single run. The failed flag and the expansion count are never reset, so a new run
// needs a new object, and the output, map and error strings are held by reference and must outlive
// it.
class PreprocessRun
{
public:
    PreprocessRun(GpuEffectInclude* pInclude, std::string& kOut, GpuEffectSourceMap& kMap, std::string& kErrors)
        : m_pInclude(pInclude), m_kOut(kOut), m_kMap(kMap), m_kErrors(kErrors)
    {
    }

    // Registers a macro given by the host, always an object-like one. A null definition gives the
    // body "1", so the name is true in #if, while an empty string gives an empty body.
    bool Define(const char* pcName, const char* pcDefinition)
    {
        if (!pcName || !IsIdentStart(*pcName))
        {
            Error("invalid macro name");
            return false;
        }
        Macro kMacro;
        kMacro.kBody = pcDefinition ? pcDefinition : "1";
        m_kMacros[pcName] = kMacro;
        return true;
    }

    // pvSelf is the include handler's data of this file (null for the top).
    bool File(const char* pc, size_t uLength, const std::string& kName, const void* pvSelf, uint32_t uiDepth);

private:
    // Adds a message with the current file and line and marks the run as failed. It always returns
    // false, so that callers can report and leave in one statement.
    bool Error(const std::string& kText)
    {
        if (!m_kErrors.empty())
            m_kErrors += '\n';
        m_kErrors += m_kFile + "(" + std::to_string(m_uiLine) + "): error: " + kText;
        m_bFailed = true;
        return false;
    }

    bool Directive(const std::string& kLine, const void* pvData, uint32_t uiDepth);
    bool DefineDirective(const std::string& kRest);
    bool Include(const std::string& kRest, const void* pvParent, uint32_t uiDepth);
    // Looking at the top entry is enough, because bActive already includes the state of the
    // enclosing groups.
    bool Active() const { return m_kConditions.empty() || m_kConditions.back().bActive; }

    bool Expand(const std::string& kIn, std::set<std::string>& kDisabled, uint32_t uiDepth, std::string& kOut);
    bool Substitute(const Macro& kMacro, const std::vector<std::string>& kArgs, std::set<std::string>& kDisabled,
                    uint32_t uiDepth, std::string& kOut);

    // #if expressions.
    bool Evaluate(const std::string& kExpression, bool& bValue);
    bool ExprTernary(int64_t& iValue);
    bool ExprBinary(int iLevel, int64_t& iValue);
    bool ExprUnary(int64_t& iValue);
    bool ExprToken(std::string& kToken);
    void ExprSkip()
    {
        while (m_uExpr < m_kExpr.size() && IsSpace(m_kExpr[m_uExpr]))
            ++m_uExpr;
    }

    // Writes the result of one logical line as uiLines output lines: the text on the first, blank
    // ones for the rest. The map gets one entry for each, so kLines and the lines of the output
    // must grow together; a line joined from 3 physical lines adds 3 of both.
    void Emit(const std::string& kText, uint32_t uiLines)
    {
        m_kOut += kText;
        m_kOut += '\n';
        for (uint32_t ui = 0; ui < uiLines; ++ui)
        {
            if (ui > 0)
                m_kOut += '\n';
            m_kMap.kLines.push_back({m_uiFileIndex, m_uiLine + ui});
        }
    }

    GpuEffectInclude* m_pInclude;
    std::string& m_kOut;
    GpuEffectSourceMap& m_kMap;
    std::string& m_kErrors;
    // Shared by all files of the run, so a macro defined in an include stays defined after it.
    std::map<std::string, Macro> m_kMacros;
    std::vector<Conditional> m_kConditions;
    std::string m_kFile;
    uint32_t m_uiFileIndex = 0;
    uint32_t m_uiLine = 0;
    bool m_bFailed = false;
    // Counts macro replacements over the whole run, not per line, to bound the total work.
    size_t m_uExpansionSteps = 0;
    // The expanded #if expression; the Expr methods read it from the cursor m_uExpr onwards.
    std::string m_kExpr;
    size_t m_uExpr = 0;
};

// Processes one file from first to last line and appends to the shared output. Name, index and
// line are saved on entry and restored on success, so the including file goes on with its own
// position. After a failure they are left alone, since the run ends there.
bool PreprocessRun::File(const char* pc, size_t uLength, const std::string& kName, const void* pvSelf,
                         uint32_t uiDepth)
{
    const std::string kSavedFile = m_kFile;
    const uint32_t uiSavedIndex = m_uiFileIndex;
    const uint32_t uiSavedLine = m_uiLine;
    // The stack depth on entry; the file must be back at this depth when it ends.
    const size_t uConditions = m_kConditions.size();
    m_kFile = kName;
    // Taken before the push, so it is the index of the new entry. A file included twice gets two
    // entries.
    m_uiFileIndex = uint32_t(m_kMap.kFiles.size());
    m_kMap.kFiles.push_back(kName);
    m_uiLine = 1;

    std::string kText;
    if (!StripComments(pc, uLength, kText))
    {
        // Newlines inside the open comment were kept, so this is the line on which the text ends,
        // not the one where the comment began.
        m_uiLine = 1 + uint32_t(std::count(kText.begin(), kText.end(), '\n'));
        return Error("unterminated comment");
    }
    size_t u = 0;
    while (u < kText.size() && !m_bFailed)
    {
        // One logical line: continuations join physical lines.
        std::string kLine;
        // Number of source lines joined into kLine. It keeps both the output and m_uiLine in step
        // with the source.
        uint32_t uiPhysical = 1;
        while (u < kText.size())
        {
            const char c = kText[u];
            if (c == '\\' && u + 1 < kText.size() && kText[u + 1] == '\n')
            {
                u += 2;
                ++uiPhysical;
                continue;
            }
            // The same join for files with CRLF line ends, where a carriage return stands between
            // the backslash and the newline.
            if (c == '\\' && u + 2 < kText.size() && kText[u + 1] == '\r' && kText[u + 2] == '\n')
            {
                u += 3;
                ++uiPhysical;
                continue;
            }
            ++u;
            if (c == '\n')
                break;
            kLine += c;
        }
        size_t uFirst = 0;
        while (uFirst < kLine.size() && IsSpace(kLine[uFirst]))
            ++uFirst;
        // Directives are looked at in inactive text too, because #else and #endif there can make
        // the text active again.
        if (uFirst < kLine.size() && kLine[uFirst] == '#')
        {
            if (!Directive(kLine.substr(uFirst + 1), pvSelf, uiDepth))
                return false;
            // The directive itself leaves blank lines. For an #include they follow the lines of
            // the included file, and by then File has restored the position of this one.
            if (!m_bFailed)
                Emit("", uiPhysical);
        }
        else if (Active())
        {
            // Starts empty for each line, as no macro is being replaced yet.
            std::set<std::string> kDisabled;
            std::string kExpanded;
            if (!Expand(kLine, kDisabled, 0, kExpanded))
                return false;
            Emit(kExpanded, uiPhysical);
        }
        else
            Emit("", uiPhysical);
        // Checked after each logical line, so nested includes count towards the same limit.
        if (m_kOut.size() > GpuEffectPreprocessor::MAX_OUTPUT)
            return Error("preprocessed source too large");
        // Advanced only after the line is done, so errors and map entries carry the first physical
        // line of a joined one.
        m_uiLine += uiPhysical;
    }
    if (m_bFailed)
        return false;
    if (m_kConditions.size() != uConditions)
        return Error("unterminated #if");
    m_kFile = kSavedFile;
    m_uiFileIndex = uiSavedIndex;
    m_uiLine = uiSavedLine;
    return true;
}

// Runs one directive, given the text behind the '#'. Conditionals are handled first and also in
// inactive text, since nesting must be followed there; the others take effect only in active text.
// False means an error was reported.
bool PreprocessRun::Directive(const std::string& kLine, const void* pvData, uint32_t uiDepth)
{
    size_t u = 0;
    while (u < kLine.size() && IsSpace(kLine[u]))
        ++u;
    size_t uEnd = u;
    while (uEnd < kLine.size() && IsIdentChar(kLine[uEnd]))
        ++uEnd;
    const std::string kName = kLine.substr(u, uEnd - u);
    const std::string kRest = Trim(kLine.substr(uEnd));
    if (kName.empty())
        return true;   // a lone '#'

    if (kName == "if" || kName == "ifdef" || kName == "ifndef")
    {
        Conditional kCondition;
        kCondition.bParentActive = Active();
        bool bValue = false;
        // Inside inactive text the condition is not evaluated, so a malformed expression there is
        // no error. The group is still pushed, so that its #endif finds its match.
        if (kCondition.bParentActive)
        {
            if (kName == "if")
            {
                if (!Evaluate(kRest, bValue))
                    return false;
            }
            else
            {
                size_t uName = 0;
                while (uName < kRest.size() && IsIdentChar(kRest[uName]))
                    ++uName;
                if (uName == 0)
                    return Error("#" + kName + " needs a macro name");
                bValue = m_kMacros.count(kRest.substr(0, uName)) != 0;
                if (kName == "ifndef")
                    bValue = !bValue;
            }
        }
        kCondition.bActive = kCondition.bParentActive && bValue;
        kCondition.bTaken = kCondition.bActive;
        // The stack spans all open files, so the groups around an #include count here as well.
        if (m_kConditions.size() >= 256)
            return Error("#if nesting too deep");
        m_kConditions.push_back(kCondition);
        return true;
    }
    if (kName == "elif" || kName == "else")
    {
        if (m_kConditions.empty())
            return Error("#" + kName + " without #if");
        Conditional& k = m_kConditions.back();
        if (k.bElseSeen)
            return Error("#" + kName + " after #else");
        bool bValue = true;
        // The expression is evaluated only if this branch could still be taken. Otherwise bValue
        // stays true, which is harmless because the next assignment tests the parent and bTaken
        // again.
        if (kName == "elif" && k.bParentActive && !k.bTaken && !Evaluate(kRest, bValue))
            return false;
        if (kName == "else")
            k.bElseSeen = true;
        // For #if 0, #elif 1, #else: the #elif finds bTaken false and becomes active, which sets
        // bTaken, so the #else stays inactive.
        k.bActive = k.bParentActive && !k.bTaken && bValue;
        k.bTaken = k.bTaken || k.bActive;
        return true;
    }
    if (kName == "endif")
    {
        if (m_kConditions.empty())
            return Error("#endif without #if");
        m_kConditions.pop_back();
        return true;
    }
    if (!Active())
        return true;
    if (kName == "define")
        return DefineDirective(kRest);
    if (kName == "undef")
    {
        // Takes the name up to the first blank. find_first_of gives npos when there is none, and
        // min turns that into the full length. Erasing an unknown name does nothing.
        m_kMacros.erase(kRest.substr(0, std::min(kRest.size(), kRest.find_first_of(" \t"))));
        return true;
    }
    if (kName == "include")
        return Include(kRest, pvData, uiDepth);
    if (kName == "error")
        return Error("#error " + kRest);
    // Accepted but not passed on: the line comes out blank.
    if (kName == "pragma" || kName == "line")
        return true;
    return Error("unknown directive #" + kName);
}

// Parses "NAME body" or "NAME(a, b) body" and stores the macro; an earlier definition of the same
// name is replaced without a message.
bool PreprocessRun::DefineDirective(const std::string& kRest)
{
    size_t u = 0;
    while (u < kRest.size() && IsIdentChar(kRest[u]))
        ++u;
    if (u == 0 || !IsIdentStart(kRest[0]))
        return Error("#define needs a macro name");
    if (m_kMacros.size() >= GpuEffectPreprocessor::MAX_MACROS)
        return Error("too many macros");
    const std::string kName = kRest.substr(0, u);
    Macro kMacro;
    // The parenthesis must follow the name directly. "#define A (1)" is therefore an object-like
    // macro with the body "(1)", while "#define A(x) x" takes a parameter.
    if (u < kRest.size() && kRest[u] == '(')
    {
        kMacro.bFunction = true;
        const size_t uClose = kRest.find(')', u);
        if (uClose == std::string::npos)
            return Error("missing ')' in macro parameter list");
        std::string kList = kRest.substr(u + 1, uClose - u - 1);
        size_t uPos = 0;
        // The <= gives an empty list one round too, as well as the empty piece behind a trailing
        // comma. "()" passes with no parameters, but "(a,)" and "(,a)" are rejected as empty
        // parameters.
        while (uPos <= kList.size())
        {
            size_t uComma = kList.find(',', uPos);
            if (uComma == std::string::npos)
                uComma = kList.size();
            const std::string kParam = Trim(kList.substr(uPos, uComma - uPos));
            if (kParam == "...")
                kMacro.bVariadic = true;
            else if (!kParam.empty())
            {
                for (char c : kParam)
                    if (!IsIdentChar(c))
                        return Error("invalid macro parameter '" + kParam + "'");
                kMacro.kParams.push_back(kParam);
            }
            else if (uComma < kList.size() || !kMacro.kParams.empty())
                return Error("empty macro parameter");
            uPos = uComma + 1;
        }
        // The variable part becomes a named last parameter, so "(a, ...)" is stored with two
        // parameters.
        if (kMacro.bVariadic)
            kMacro.kParams.push_back("__VA_ARGS__");
        kMacro.kBody = Trim(kRest.substr(uClose + 1));
    }
    else
        kMacro.kBody = Trim(kRest.substr(u));
    m_kMacros[kName] = std::move(kMacro);
    return true;
}

// Resolves the file name, opens it through the include handler and processes it in place. pvParent
// is the handler's data of the including file, which lets the handler tell where the request comes
// from.
bool PreprocessRun::Include(const std::string& kRest, const void* pvParent, uint32_t uiDepth)
{
    std::string kSpec = kRest;
    if (kSpec.empty() || (kSpec[0] != '"' && kSpec[0] != '<'))
    {
        // A macro may give the name.
        std::set<std::string> kDisabled;
        std::string kExpanded;
        if (!Expand(kRest, kDisabled, 0, kExpanded))
            return false;
        kSpec = Trim(kExpanded);
    }
    if (kSpec.size() < 2 || (kSpec[0] != '"' && kSpec[0] != '<'))
        return Error("#include expects \"file\" or <file>");
    const char cClose = kSpec[0] == '"' ? '"' : '>';
    const size_t uClose = kSpec.find(cClose, 1);
    if (uClose == std::string::npos || uClose == 1)
        return Error("#include expects \"file\" or <file>");
    const std::string kName = kSpec.substr(1, uClose - 1);
    // The top file has depth 0, so at most MAX_INCLUDE_DEPTH files are open at once, the top one
    // included. This also ends a file that includes itself without a guard.
    if (uiDepth + 1 >= GpuEffectPreprocessor::MAX_INCLUDE_DEPTH)
        return Error("#include nested too deeply (" + kName + ")");
    if (!m_pInclude)
        return Error("cannot open include file '" + kName + "': no include handler");
    const void* pvData = nullptr;
    uint32_t uiBytes = 0;
    const uint32_t uiType = cClose == '"' ? GpuEffectInclude::INCLUDE_LOCAL : GpuEffectInclude::INCLUDE_SYSTEM;
    if (m_pInclude->Open(uiType, kName.c_str(), pvParent, &pvData, &uiBytes) != GpuErr::OK)
        return Error("cannot open include file '" + kName + "'");
    if (!pvData && uiBytes > 0)
    {
        m_pInclude->Close(pvData);
        return Error("cannot open include file '" + kName + "'");
    }
    // pvData serves twice: as the text and as the identity that includes inside this file pass to
    // Open as their parent.
    const bool bOk = File(static_cast<const char*>(pvData), uiBytes, kName, pvData, uiDepth + 1);
    // Closed on failure as well, so each successful Open has its Close. It must come after File,
    // which reads the buffer.
    m_pInclude->Close(pvData);
    return bOk;
}

// Splits "(a, (b, c), d)" starting at k[u] == '('; u ends behind ')'.
bool SplitArguments(const std::string& k, size_t& u, std::vector<std::string>& kArgs)
{
    // Depth 1 is the macro's own list. Only commas at this depth separate, so "(a, (b, c), d)"
    // gives "a", "(b, c)" and "d", and "()" gives one empty argument.
    int iDepth = 0;
    std::string kArg;
    for (; u < k.size(); ++u)
    {
        const char c = k[u];
        if (c == '"' || c == '\'')
        {
            const size_t uEnd = SkipLiteral(k, u);
            kArg.append(k, u, uEnd - u);
            // One less than the end, because the loop's ++u moves on to the character behind the
            // literal.
            u = uEnd - 1;
            continue;
        }
        if (c == '(')
        {
            if (iDepth++ == 0)
                continue;
        }
        else if (c == ')')
        {
            if (--iDepth == 0)
            {
                kArgs.push_back(Trim(kArg));
                ++u;
                return true;
            }
        }
        else if (c == ',' && iDepth == 1)
        {
            kArgs.push_back(Trim(kArg));
            kArg.clear();
            continue;
        }
        kArg += c;
    }
    // The text ended before the list closed. Expand works on one logical line, so a macro call
    // must close on the line it starts on.
    return false;
}

// Builds the body of a function-like macro with its arguments filled in; the caller then scans the
// result for further macros. kArgs must hold exactly one entry per parameter, which Expand checks
// first, because entries are read by parameter index.
bool PreprocessRun::Substitute(const Macro& kMacro, const std::vector<std::string>& kArgs, std::set<std::string>& kDisabled,
                     uint32_t uiDepth, std::string& kOut)
{
    const std::string& kBody = kMacro.kBody;
    auto ParamIndex = [&](const std::string& kName) -> int {
        for (size_t ui = 0; ui < kMacro.kParams.size(); ++ui)
            if (kMacro.kParams[ui] == kName)
                return int(ui);
        return -1;
    };
    size_t u = 0;
    while (u < kBody.size())
    {
        const char c = kBody[u];
        if (c == '#' && u + 1 < kBody.size() && kBody[u + 1] == '#')
        {
            // Paste: drop the spaces on both sides.
            while (!kOut.empty() && IsSpace(kOut.back()))
                kOut.pop_back();
            u += 2;
            while (u < kBody.size() && IsSpace(kBody[u]))
                ++u;
            if (u < kBody.size() && IsIdentStart(kBody[u]))
            {
                size_t uEnd = u;
                while (uEnd < kBody.size() && IsIdentChar(kBody[uEnd]))
                    ++uEnd;
                const int i = ParamIndex(kBody.substr(u, uEnd - u));
                // The right operand of ## goes in as written. With a = x and b = 1, "a ## b"
                // becomes "x1": the blanks before ## were just dropped from kOut and those behind
                // it skipped.
                kOut += i >= 0 ? kArgs[size_t(i)] : kBody.substr(u, uEnd - u);
                u = uEnd;
            }
            continue;
        }
        // A # before a parameter turns the argument as written into a string literal; without a
        // parameter behind it, the # is copied as ordinary text.
        if (c == '#' && kMacro.bFunction)
        {
            size_t uName = u + 1;
            while (uName < kBody.size() && IsSpace(kBody[uName]))
                ++uName;
            size_t uEnd = uName;
            while (uEnd < kBody.size() && IsIdentChar(kBody[uEnd]))
                ++uEnd;
            const int i = ParamIndex(kBody.substr(uName, uEnd - uName));
            if (i >= 0)
            {
                kOut += '"';
                for (char cArg : kArgs[size_t(i)])
                {
                    // Quotes and backslashes are escaped so that the result remains one literal:
                    // the argument "t" with its quotes becomes "\"t\"".
                    if (cArg == '"' || cArg == '\\')
                        kOut += '\\';
                    kOut += cArg;
                }
                kOut += '"';
                u = uEnd;
                continue;
            }
        }
        if (c == '"' || c == '\'')
        {
            const size_t uEnd = SkipLiteral(kBody, u);
            kOut.append(kBody, u, uEnd - u);
            u = uEnd;
            continue;
        }
        if (IsIdentStart(c))
        {
            size_t uEnd = u;
            while (uEnd < kBody.size() && IsIdentChar(kBody[uEnd]))
                ++uEnd;
            const int i = ParamIndex(kBody.substr(u, uEnd - u));
            if (i >= 0)
            {
                // An operand of ## is pasted unexpanded.
                size_t uNext = uEnd;
                while (uNext < kBody.size() && IsSpace(kBody[uNext]))
                    ++uNext;
                if (uNext + 1 < kBody.size() && kBody[uNext] == '#' && kBody[uNext + 1] == '#')
                    kOut += kArgs[size_t(i)];
                else
                {
                    std::string kExpanded;
                    // The argument is expanded before the macro's own name is disabled. With F(x)
                    // defined as (x+1), F(F(2)) therefore gives ((2+1)+1).
                    if (!Expand(kArgs[size_t(i)], kDisabled, uiDepth + 1, kExpanded))
                        return false;
                    kOut += kExpanded;
                }
            }
            else
                kOut.append(kBody, u, uEnd - u);
            u = uEnd;
            continue;
        }
        kOut += c;
        ++u;
    }
    return true;
}

// Copies kIn to the end of kOut and replaces macros on the way; each replacement is expanded again
// by a recursive call. kDisabled holds the names whose replacement is being scanned right now, and
// those are copied as they are, which ends self-reference.
bool PreprocessRun::Expand(const std::string& kIn, std::set<std::string>& kDisabled, uint32_t uiDepth, std::string& kOut)
{
    if (uiDepth > GpuEffectPreprocessor::MAX_EXPANSION_DEPTH)
        return Error("macro expansion nested too deeply");
    size_t u = 0;
    while (u < kIn.size())
    {
        const char c = kIn[u];
        if (c == '"' || c == '\'')
        {
            const size_t uEnd = SkipLiteral(kIn, u);
            kOut.append(kIn, u, uEnd - u);
            u = uEnd;
            continue;
        }
        // Without this the "f" of 1e5f or the "x1F" of 0x1F would be looked up as a macro name.
        if (c >= '0' && c <= '9')
        {
            // A number with its suffixes (0x1F, 1e5f) is one token.
            size_t uEnd = u;
            while (uEnd < kIn.size() && (IsIdentChar(kIn[uEnd]) || kIn[uEnd] == '.'))
                ++uEnd;
            kOut.append(kIn, u, uEnd - u);
            u = uEnd;
            continue;
        }
        if (!IsIdentStart(c))
        {
            kOut += c;
            ++u;
            continue;
        }
        size_t uEnd = u;
        while (uEnd < kIn.size() && IsIdentChar(kIn[uEnd]))
            ++uEnd;
        const std::string kName = kIn.substr(u, uEnd - u);
        auto it = m_kMacros.find(kName);
        if (it == m_kMacros.end() || kDisabled.count(kName))
        {
            kOut += kName;
            u = uEnd;
            continue;
        }
        // The depth limit alone does not stop macros that each use another one several times and
        // so double the text at every level; the count and the size do.
        if (++m_uExpansionSteps > GpuEffectPreprocessor::MAX_EXPANSIONS || kOut.size() > GpuEffectPreprocessor::MAX_OUTPUT)
            return Error("macro expansion too large");
        const Macro kMacro = it->second;
        std::string kReplaced;
        if (kMacro.bFunction)
        {
            size_t uOpen = uEnd;
            while (uOpen < kIn.size() && IsSpace(kIn[uOpen]))
                ++uOpen;
            // A function-like macro named without an argument list is not a call, so the name
            // stays in the text.
            if (uOpen >= kIn.size() || kIn[uOpen] != '(')
            {
                kOut += kName;
                u = uEnd;
                continue;
            }
            std::vector<std::string> kArgs;
            size_t uAfter = uOpen;
            if (!SplitArguments(kIn, uAfter, kArgs))
                return Error("unterminated argument list of macro '" + kName + "'");
            // SplitArguments gives one empty argument for "()". That is right for a macro with one
            // parameter, but for one with none it has to be removed or the count below would fail.
            if (kArgs.size() == 1 && kArgs[0].empty() && kMacro.kParams.empty())
                kArgs.clear();
            if (kMacro.bVariadic && kArgs.size() >= kMacro.kParams.size())
            {
                // The rest of the arguments form __VA_ARGS__.
                std::string kRest;
                // For F(a, ...) called as F(1, 2, 3), kParams has two entries, so the loop starts
                // at index 1 and builds "2, 3"; kArgs ends up as "1" and "2, 3".
                for (size_t ui = kMacro.kParams.size() - 1; ui < kArgs.size(); ++ui)
                    kRest += (ui + 1 == kMacro.kParams.size() ? "" : ", ") + kArgs[ui];
                kArgs.resize(kMacro.kParams.size() - 1);
                kArgs.push_back(kRest);
            }
            else if (kMacro.bVariadic && kArgs.size() + 1 == kMacro.kParams.size())
                kArgs.push_back("");
            if (kArgs.size() != kMacro.kParams.size())
                return Error("macro '" + kName + "' expects " + std::to_string(kMacro.kParams.size()) +
                             " arguments");
            if (!Substitute(kMacro, kArgs, kDisabled, uiDepth, kReplaced))
                return false;
            u = uAfter;
        }
        else
        {
            kReplaced = kMacro.kBody;
            u = uEnd;
        }
        // With A defined as "A + 1", the scan of the replacement finds A disabled and leaves it,
        // so the result is "A + 1".
        kDisabled.insert(kName);
        const bool bOk = Expand(kReplaced, kDisabled, uiDepth + 1, kOut);
        // Removed before the result is tested, so the name can be replaced again later on the same
        // line.
        kDisabled.erase(kName);
        if (!bOk)
            return false;
    }
    return true;
}

// ---- #if expressions: C precedence, 64-bit signed arithmetic.

bool PreprocessRun::Evaluate(const std::string& kExpression, bool& bValue)
{
    // defined X and defined(X) are resolved before macros expand.
    std::string kResolved;
    size_t u = 0;
    while (u < kExpression.size())
    {
        if (IsIdentStart(kExpression[u]))
        {
            size_t uEnd = u;
            while (uEnd < kExpression.size() && IsIdentChar(kExpression[uEnd]))
                ++uEnd;
            const std::string kWord = kExpression.substr(u, uEnd - u);
            if (kWord == "defined")
            {
                size_t uName = uEnd;
                while (uName < kExpression.size() && IsSpace(kExpression[uName]))
                    ++uName;
                const bool bParen = uName < kExpression.size() && kExpression[uName] == '(';
                if (bParen)
                    ++uName;
                while (uName < kExpression.size() && IsSpace(kExpression[uName]))
                    ++uName;
                size_t uNameEnd = uName;
                while (uNameEnd < kExpression.size() && IsIdentChar(kExpression[uNameEnd]))
                    ++uNameEnd;
                // Needed in both forms: "defined" at the end of the line and "defined()" are
                // errors.
                if (uNameEnd == uName)
                    return Error("defined needs a macro name");
                const bool bDefined = m_kMacros.count(kExpression.substr(uName, uNameEnd - uName)) != 0;
                u = uNameEnd;
                if (bParen)
                {
                    while (u < kExpression.size() && IsSpace(kExpression[u]))
                        ++u;
                    if (u >= kExpression.size() || kExpression[u] != ')')
                        return Error("missing ')' after defined");
                    ++u;
                }
                // The blanks keep the digit from joining the text next to it into one token.
                kResolved += bDefined ? " 1 " : " 0 ";
                continue;
            }
            kResolved += kWord;
            u = uEnd;
            continue;
        }
        kResolved += kExpression[u++];
    }
    std::set<std::string> kDisabled;
    // Expand appends, so the text of the previous #if has to go first.
    m_kExpr.clear();
    if (!Expand(kResolved, kDisabled, 0, m_kExpr))
        return false;
    m_uExpr = 0;
    int64_t iValue = 0;
    if (!ExprTernary(iValue))
        return false;
    ExprSkip();
    // ExprTernary stops at the first token it cannot use; anything left, as in "1 2", means the
    // expression is malformed.
    if (m_uExpr != m_kExpr.size())
        return Error("unexpected text in #if expression");
    bValue = iValue != 0;
    return true;
}

// Looks at the next token without consuming it; callers advance m_uExpr once they accept it. False
// means the end of the expression.
bool PreprocessRun::ExprToken(std::string& kToken)
{
    ExprSkip();
    kToken.clear();
    if (m_uExpr >= m_kExpr.size())
        return false;
    // Tried before single characters, so that "<=" is not read as "<" followed by "=".
    static const char* const s_apcOps[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
    for (const char* pc : s_apcOps)
        if (m_kExpr.compare(m_uExpr, 2, pc) == 0)
        {
            kToken = pc;
            return true;
        }
    // For a number or a name this is just its first character; ExprUnary reads the rest from
    // m_kExpr itself.
    kToken = m_kExpr.substr(m_uExpr, 1);
    return true;
}

// Entry point for a full expression, also used inside parentheses. Both branches call it again, so
// ?: groups to the right: 0 ? 1 : 0 ? 2 : 3 gives 3.
bool PreprocessRun::ExprTernary(int64_t& iValue)
{
    if (!ExprBinary(0, iValue))
        return false;
    std::string kToken;
    if (ExprToken(kToken) && kToken == "?")
    {
        ++m_uExpr;
        int64_t iThen = 0;
        int64_t iElse = 0;
        if (!ExprTernary(iThen))
            return false;
        if (!ExprToken(kToken) || kToken != ":")
            return Error("missing ':' in #if expression");
        ++m_uExpr;
        if (!ExprTernary(iElse))
            return false;
        iValue = iValue ? iThen : iElse;
    }
    return true;
}

// Parses the operators of one precedence level. Operands come from the next higher level, so
// tighter operators bind first: in 1+2*3 the right side of "+" is read as 2*3, giving 7. The loop
// groups to the left, so 8-2-1 is 6-1 = 5.
bool PreprocessRun::ExprBinary(int iLevel, int64_t& iValue)
{
    // Ordered from loosest to tightest; the index is the level, and behind the last one ExprUnary
    // takes over.
    static const std::vector<std::vector<std::string>> s_kLevels = {
        {"||"}, {"&&"}, {"|"}, {"^"}, {"&"}, {"==", "!="}, {"<", ">", "<=", ">="}, {"<<", ">>"}, {"+", "-"},
        {"*", "/", "%"}};
    if (iLevel >= int(s_kLevels.size()))
        return ExprUnary(iValue);
    if (!ExprBinary(iLevel + 1, iValue))
        return false;
    for (;;)
    {
        std::string kToken;
        if (!ExprToken(kToken))
            return true;
        const auto& kOps = s_kLevels[size_t(iLevel)];
        if (std::find(kOps.begin(), kOps.end(), kToken) == kOps.end())
            return true;
        // "|" must not take the first half of "||", nor "&" of "&&".
        m_uExpr += kToken.size();
        int64_t iRight = 0;
        if (!ExprBinary(iLevel + 1, iRight))
            return false;
        // Sums, products and left shifts are done unsigned, where overflow wraps; in signed
        // arithmetic it would be undefined. The shift count is masked to 0..63 for the same
        // reason, so 1 << 64 gives 1.
        const uint64_t uL = uint64_t(iValue);
        const uint64_t uR = uint64_t(iRight);
        if (kToken == "||") iValue = (iValue || iRight) ? 1 : 0;
        else if (kToken == "&&") iValue = (iValue && iRight) ? 1 : 0;
        else if (kToken == "|") iValue = int64_t(uL | uR);
        else if (kToken == "^") iValue = int64_t(uL ^ uR);
        else if (kToken == "&") iValue = int64_t(uL & uR);
        else if (kToken == "==") iValue = iValue == iRight;
        else if (kToken == "!=") iValue = iValue != iRight;
        else if (kToken == "<") iValue = iValue < iRight;
        else if (kToken == ">") iValue = iValue > iRight;
        else if (kToken == "<=") iValue = iValue <= iRight;
        else if (kToken == ">=") iValue = iValue >= iRight;
        else if (kToken == "<<") iValue = int64_t(uL << (uR & 63));
        else if (kToken == ">>") iValue = iValue >> (uR & 63);
        else if (kToken == "+") iValue = int64_t(uL + uR);
        else if (kToken == "-") iValue = int64_t(uL - uR);
        else if (kToken == "*") iValue = int64_t(uL * uR);
        else
        {
            if (iRight == 0)
                return Error("division by zero in #if expression");
            // The quotient does not fit in 64 bits and would be undefined behaviour, so the
            // wrapped result is set directly.
            if (iValue == INT64_MIN && iRight == -1)
                iValue = kToken == "/" ? INT64_MIN : 0;
            else
                iValue = kToken == "/" ? iValue / iRight : iValue % iRight;
        }
    }
}

// Parses a prefix operator with its operand, a parenthesised expression, a number, a name or a
// character literal. The first ExprToken has skipped the blanks, so m_uExpr stands on the first
// character of the value.
bool PreprocessRun::ExprUnary(int64_t& iValue)
{
    std::string kToken;
    if (!ExprToken(kToken))
        return Error("missing value in #if expression");
    if (kToken == "!" || kToken == "~" || kToken == "-" || kToken == "+")
    {
        ++m_uExpr;
        // Calls itself for the operand, so prefixes stack: in !!5 the inner one gives 0 and the
        // outer one 1.
        if (!ExprUnary(iValue))
            return false;
        if (kToken == "!") iValue = !iValue;
        else if (kToken == "~") iValue = ~iValue;
        else if (kToken == "-") iValue = int64_t(0 - uint64_t(iValue));
        return true;
    }
    if (kToken == "(")
    {
        ++m_uExpr;
        if (!ExprTernary(iValue))
            return false;
        if (!ExprToken(kToken) || kToken != ")")
            return Error("missing ')' in #if expression");
        ++m_uExpr;
        return true;
    }
    const char c = m_kExpr[m_uExpr];
    if (c >= '0' && c <= '9')
    {
        size_t uEnd = m_uExpr;
        while (uEnd < m_kExpr.size() && IsIdentChar(m_kExpr[uEnd]))
            ++uEnd;
        std::string kNumber = m_kExpr.substr(m_uExpr, uEnd - m_uExpr);
        // Drops the integer suffixes, which strtoull would leave unread: 0x1FuL becomes 0x1F.
        while (!kNumber.empty() && (kNumber.back() == 'u' || kNumber.back() == 'U' || kNumber.back() == 'l' ||
                                    kNumber.back() == 'L'))
            kNumber.pop_back();
        char* pcEnd = nullptr;
        // Base 0 takes the base from the prefix: 0x1F is 31, 010 is octal 8 and 10 is decimal. Any
        // character left over, as in 1e5, makes the number invalid.
        const unsigned long long ull = std::strtoull(kNumber.c_str(), &pcEnd, 0);
        if (kNumber.empty() || *pcEnd)
            return Error("invalid number '" + kNumber + "' in #if expression");
        iValue = int64_t(ull);
        m_uExpr = uEnd;
        return true;
    }
    if (IsIdentStart(c))
    {
        // An identifier that is not a macro counts as 0.
        while (m_uExpr < m_kExpr.size() && IsIdentChar(m_kExpr[m_uExpr]))
            ++m_uExpr;
        iValue = 0;
        return true;
    }
    if (c == '\'')
    {
        const size_t uEnd = SkipLiteral(m_kExpr, m_uExpr);
        iValue = uEnd > m_uExpr + 2 ? int64_t(uint8_t(m_kExpr[m_uExpr + 1])) : 0;
        m_uExpr = uEnd;
        return true;
    }
    return Error("unexpected '" + kToken + "' in #if expression");
}
} // namespace

// Translates a line of the preprocessed text, counted from 1, to "file(line)" of the source.
// Without a map the number is given back under the name "memory"; a line outside the map gets the
// last known position.
std::string GpuEffectSourceMap::Where(uint32_t uiOutputLine) const
{
    if (kLines.empty() || kFiles.empty())
        return "memory(" + std::to_string(uiOutputLine) + ")";
    const Line& k = uiOutputLine >= 1 && uiOutputLine <= kLines.size() ? kLines[uiOutputLine - 1] : kLines.back();
    return (k.uiFile < kFiles.size() ? kFiles[k.uiFile] : kFiles[0]) + "(" + std::to_string(k.uiLine) + ")";
}

// Clears all three outputs, defines the host's macros and processes the source as the file at
// depth 0. On false, kErrors holds the reason and kOut may hold part of the text.
bool GpuEffectPreprocessor::Run(const char* pcSource, size_t uLength, const char* pcName,
                                const GpuEffectMacro* pMacros, GpuEffectInclude* pInclude, std::string& kOut,
                                GpuEffectSourceMap& kMap, std::string& kErrors)
{
    kOut.clear();
    kMap = GpuEffectSourceMap();
    kErrors.clear();
    PreprocessRun kRun(pInclude, kOut, kMap, kErrors);
    if (pMacros)
        for (size_t u = 0; pMacros[u].Name; ++u)
        {
            if (u >= MAX_MACROS)
            {
                kErrors = "too many macros";
                return false;
            }
            if (!kRun.Define(pMacros[u].Name, pMacros[u].Definition))
                return false;
        }
    if (!pcSource && uLength > 0)
    {
        kErrors = "no source";
        return false;
    }
    // A null source of length 0 counts as an empty file, and an unnamed source is called "memory"
    // in messages. The top file has no handler data, so its includes are opened with a null
    // parent.
    return kRun.File(pcSource ? pcSource : "", uLength, pcName ? pcName : "memory", nullptr, 0);
}
