/*
 * Rewrites DX9 samplers and tex2D-style calls into separate textures and SamplerState objects with
 * Sample methods. Scanner finds the ends of words, arguments and inert stretches, and Rewriter
 * goes over the text twice with it. The first pass gathers sampler names and claimed registers;
 * the second copies the text while replacing declarations, calls and samplers passed to functions,
 * so the first must be complete before it starts. Nested calls are handled by recursion, which is
 * bounded in depth, and the output is bounded in size.
 */
#include "platform/hlsl/HlslSamplingRewrite.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

namespace
{
enum class SamplerKind
{
    TEX2D,
    CUBE,
    TEX3D
};

// Fixed ASCII ranges do not depend on the locale and, unlike isalpha, accept negative char values.
bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentChar(char c)
{
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

// Walks the text over comments, string literals and preprocessor lines so
// that only code is rewritten.
class Scanner
{
public:
    // Keeps only the pointer, so the text must outlive the scanner. It need not end in a zero.
    Scanner(const char* pcText, size_t uLength) : m_pcText(pcText), m_uLength(uLength) {}

    size_t Length() const { return m_uLength; }
    // Reading past the end gives '\0', so a look-ahead such as At(u + 1) needs no test of its own.
    char At(size_t u) const { return u < m_uLength ? m_pcText[u] : '\0'; }
    const char* Text() const { return m_pcText; }

    // The end of a comment, literal or directive starting at u, or u itself.
    size_t SkipInert(size_t u) const
    {
        if (At(u) == '/' && At(u + 1) == '/')
            return LineEnd(u);
        if (At(u) == '/' && At(u + 1) == '*')
        {
            const size_t uEnd = Find("*/", u + 2);
            // Find returns the length when nothing matches, so an unclosed comment runs to the end
            // of the text.
            return uEnd == m_uLength ? uEnd : uEnd + 2;
        }
        if (At(u) == '"')
        {
            size_t v = u + 1;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // literal. A newline does, which confines an unclosed quote to its line.
            while (v < m_uLength && At(v) != '"' && At(v) != '\n')
                v += At(v) == '\\' ? 2 : 1;
            return v < m_uLength ? v + 1 : m_uLength;
        }
        // A '#' counts only as the first non-blank of its line. The text of a #define is thus
        // passed over and copied unchanged.
        if (At(u) == '#' && AtLineStart(u))
            return LineEnd(u);
        return u;
    }

    // The next position that holds code, past blanks and inert text.
    size_t SkipSpace(size_t u) const
    {
        // Repeats because a comment may be followed by more blanks or another comment; it ends
        // when SkipInert does not move.
        for (;;)
        {
            while (u < m_uLength && (At(u) == ' ' || At(u) == '\t' || At(u) == '\r' || At(u) == '\n'))
                ++u;
            const size_t v = SkipInert(u);
            if (v == u)
                return u;
            u = v;
        }
    }

    size_t IdentEnd(size_t u) const
    {
        while (u < m_uLength && IsIdentChar(At(u)))
            ++u;
        return u;
    }

    // Compares the length as well, so "tex2D" does not match the word "tex2Dlod". uEnd must lie
    // within the text and not before u.
    bool IdentAt(size_t u, size_t uEnd, const char* pcWord) const
    {
        const size_t uWord = std::strlen(pcWord);
        return uEnd - u == uWord && std::memcmp(m_pcText + u, pcWord, uWord) == 0;
    }

    // The position of the ')' or ',' that closes the argument starting at u
    // at depth 0, or the length when there is none.
    size_t ArgumentEnd(size_t u) const
    {
        // One counter serves all bracket kinds. In "float2(a, b), c)" the inner comma is at depth
        // 1, so the result is the comma after the ')'.
        int iDepth = 0;
        while (u < m_uLength)
        {
            const size_t v = SkipInert(u);
            if (v != u)
            {
                u = v;
                continue;
            }
            const char c = At(u);
            if (c == '(' || c == '[' || c == '{')
                ++iDepth;
            else if (c == ')' || c == ']' || c == '}')
            {
                if (iDepth == 0)
                    return u;
                --iDepth;
            }
            else if (c == ',' && iDepth == 0)
                return u;
            ++u;
        }
        return m_uLength;
    }

private:
    size_t LineEnd(size_t u) const
    {
        while (u < m_uLength && At(u) != '\n')
            ++u;
        return u;
    }

    size_t Find(const char* pcWhat, size_t u) const
    {
        const size_t uWhat = std::strlen(pcWhat);
        for (; u + uWhat <= m_uLength; ++u)
            if (std::memcmp(m_pcText + u, pcWhat, uWhat) == 0)
                return u;
        return m_uLength;
    }

    bool AtLineStart(size_t u) const
    {
        while (u > 0 && (At(u - 1) == ' ' || At(u - 1) == '\t'))
            --u;
        return u == 0 || At(u - 1) == '\n';
    }

    const char* m_pcText;
    size_t m_uLength;
};

// Calls nested deeper are left as they stand.
constexpr int MAX_CALL_DEPTH = 32;
// Emit gives up once its output passes four times the largest source accepted.
constexpr size_t HLSL_MAX_REWRITE = 4 * HLSL_MAX_SOURCE;

struct SamplingCall
{
    const char* pcName;
    SamplerKind eKind;
    const char* pcMethod;
    // 0: plain; 1: the last component is a lod or bias; 2: projected.
    int iForm;
};

// The order of the rows does not matter: IdentAt compares whole words, so at most one row matches.
const SamplingCall s_akCalls[] = {
    {"tex2D", SamplerKind::TEX2D, "Sample", 0},       {"texCUBE", SamplerKind::CUBE, "Sample", 0},
    {"tex3D", SamplerKind::TEX3D, "Sample", 0},       {"tex2Dlod", SamplerKind::TEX2D, "SampleLevel", 1},
    {"texCUBElod", SamplerKind::CUBE, "SampleLevel", 1}, {"tex3Dlod", SamplerKind::TEX3D, "SampleLevel", 1},
    {"tex2Dbias", SamplerKind::TEX2D, "SampleBias", 1}, {"texCUBEbias", SamplerKind::CUBE, "SampleBias", 1},
    {"tex2Dproj", SamplerKind::TEX2D, "Sample", 2},   {"texCUBEproj", SamplerKind::CUBE, "Sample", 2},
};

// The lod, bias and projected forms read .w for their extra value, so their argument needs four
// components even for a 2D sampler.
const char* CoordSwizzle(SamplerKind eKind)
{
    return eKind == SamplerKind::TEX2D ? ".xy" : ".xyz";
}

const char* TextureType(SamplerKind eKind)
{
    switch (eKind)
    {
    case SamplerKind::CUBE:
        return "TextureCube";
    case SamplerKind::TEX3D:
        return "Texture3D";
    default:
        return "Texture2D";
    }
}

// A plain sampler and sampler1D are taken as 2D. eKind is left alone when the word is no sampler
// type.
bool SamplerKindOf(const Scanner& kScan, size_t u, size_t uEnd, SamplerKind& eKind)
{
    if (kScan.IdentAt(u, uEnd, "sampler2D") || kScan.IdentAt(u, uEnd, "sampler") ||
        kScan.IdentAt(u, uEnd, "sampler1D"))
        eKind = SamplerKind::TEX2D;
    else if (kScan.IdentAt(u, uEnd, "samplerCUBE"))
        eKind = SamplerKind::CUBE;
    else if (kScan.IdentAt(u, uEnd, "sampler3D"))
        eKind = SamplerKind::TEX3D;
    else
        return false;
    return true;
}

class Rewriter
{
public:
    explicit Rewriter(const Scanner& kScan) : m_kScan(kScan) {}

    // Has to see the whole text before Emit runs, since a sampler without a register must avoid
    // numbers claimed further down. The names have no scope: one declared anywhere counts as a
    // sampler throughout.
    void CollectSamplers()
    {
        size_t u = 0;
        while (u < m_kScan.Length())
        {
            const size_t v = m_kScan.SkipInert(u);
            if (v != u)
            {
                u = v;
                continue;
            }
            // A letter that follows a digit, like the x in 0x10, does not start a word.
            if (!IsIdentStart(m_kScan.At(u)) || (u > 0 && IsIdentChar(m_kScan.At(u - 1))))
            {
                ++u;
                continue;
            }
            const size_t uEnd = m_kScan.IdentEnd(u);
            SamplerKind eKind;
            if (SamplerKindOf(m_kScan, u, uEnd, eKind))
            {
                const size_t uName = m_kScan.SkipSpace(uEnd);
                if (IsIdentStart(m_kScan.At(uName)))
                {
                    const size_t uNameEnd = m_kScan.IdentEnd(uName);
                    m_kSamplers[Word(uName, uNameEnd)] = eKind;
                    uint32_t uiRegister = 0;
                    if (ReadRegister(m_kScan.SkipSpace(uNameEnd), uiRegister, nullptr))
                        m_kTakenRegisters.insert(uiRegister);
                }
            }
            u = uEnd;
        }
    }

    // Rewrites [u, uEnd) onto kOut.
    void Emit(size_t u, size_t uEnd, std::string& kOut)
    {
        while (u < uEnd)
        {
            if (kOut.size() > HLSL_MAX_REWRITE)
            {
                // The lod and projected forms repeat their argument, so nested
                // calls could double the text at every level.
                m_bOverflow = true;
                return;
            }
            const size_t v = m_kScan.SkipInert(u);
            if (v != u)
            {
                // Inert text is copied as it stands, cut at uEnd in case it runs past the range.
                const size_t w = v < uEnd ? v : uEnd;
                kOut.append(m_kScan.Text() + u, w - u);
                u = w;
                continue;
            }
            if (!IsIdentStart(m_kScan.At(u)))
            {
                kOut.push_back(m_kScan.At(u++));
                continue;
            }
            const size_t uWordEnd = std::min(m_kScan.IdentEnd(u), uEnd);
            u = EmitWord(u, uWordEnd, uEnd, kOut);
        }
    }

private:
    std::string Word(size_t u, size_t uEnd) const { return std::string(m_kScan.Text() + u, uEnd - u); }

    const SamplerKind* FindSampler(size_t u, size_t uEnd) const
    {
        auto it = m_kSamplers.find(Word(u, uEnd));
        return it == m_kSamplers.end() ? nullptr : &it->second;
    }

    // After a dot the word is a member, so "input.s" is not taken for a sampler s.
    bool PrecededByMember(size_t u) const
    {
        while (u > 0 && (m_kScan.At(u - 1) == ' ' || m_kScan.At(u - 1) == '\t'))
            --u;
        return u > 0 && m_kScan.At(u - 1) == '.';
    }

    // Emits the word at [u, uWordEnd) and what it governs; returns where to go on.
    size_t EmitWord(size_t u, size_t uWordEnd, size_t uLimit, std::string& kOut)
    {
        SamplerKind eKind;
        // The cases are tried in order: declaration, call, sampler name, plain word. A helper that
        // returns 0 has written nothing to kOut, so the next case can be tried; a real position
        // lies past the word and is never 0.
        if (SamplerKindOf(m_kScan, u, uWordEnd, eKind))
        {
            const size_t uNext = EmitDeclaration(eKind, uWordEnd, uLimit, kOut);
            if (uNext != 0)
                return uNext;
        }
        if (!PrecededByMember(u))
        {
            for (const SamplingCall& kCall : s_akCalls)
                if (m_kScan.IdentAt(u, uWordEnd, kCall.pcName))
                {
                    const size_t uNext = EmitCall(kCall, uWordEnd, uLimit, kOut);
                    if (uNext != 0)
                        return uNext;
                }
            if (FindSampler(u, uWordEnd))
            {
                // A sampler handed on to a function carries its texture along.
                const std::string kName = Word(u, uWordEnd);
                // "Shade(s, uv)" becomes "Shade(s_Texture, s, uv)", which fits the pair of
                // parameters that EmitDeclaration writes.
                kOut += kName + "_Texture, " + kName;
                return uWordEnd;
            }
        }
        kOut.append(m_kScan.Text() + u, uWordEnd - u);
        return uWordEnd;
    }

    // "sampler2D name [: register(sN)]" as a global or a parameter; 0 when the
    // text does not have that shape.
    size_t EmitDeclaration(SamplerKind eKind, size_t uWordEnd, size_t uLimit, std::string& kOut)
    {
        // Example: "sampler2D s : register(s3);" gives "Texture2D s_Texture : register(t3);
        // SamplerState s : register(s3)", and the final ';' is left for Emit to copy.
        const size_t uName = m_kScan.SkipSpace(uWordEnd);
        if (uName >= uLimit || !IsIdentStart(m_kScan.At(uName)))
            return 0;
        const size_t uNameEnd = std::min(m_kScan.IdentEnd(uName), uLimit);
        const std::string kName = Word(uName, uNameEnd);
        size_t uAfter = m_kScan.SkipSpace(uNameEnd);
        std::string kRegister;
        if (m_kScan.At(uAfter) == ':')
        {
            // A register binding: "register(sN)"; the texture takes tN.
            uint32_t uiRegister = 0;
            if (!ReadRegister(uAfter, uiRegister, &uAfter))
                return 0;
            kRegister = std::to_string(uiRegister);
        }
        if (uAfter > uLimit)
            return 0;
        const char cNext = m_kScan.At(uAfter);
        const std::string kTexture = std::string(TextureType(eKind)) + " " + kName + "_Texture";
        // A comma or ')' is read as the end of a function parameter. Parameters take no register,
        // and a comma joins the pair where a global has a semicolon.
        if (cNext == ',' || cNext == ')')
        {
            kOut += kTexture + ", SamplerState " + kName;
            return uAfter;
        }
        // A global sampler without a register takes the lowest one no other
        // sampler names, in the order of the text; the compiler would put
        // them all on unit 0.
        if (kRegister.empty())
        {
            uint32_t uiRegister = 0;
            // With 0 and 2 taken, the first such sampler gets 1 and the next gets 3. Inserting the
            // choice keeps it from being given out twice.
            while (m_kTakenRegisters.count(uiRegister))
                ++uiRegister;
            m_kTakenRegisters.insert(uiRegister);
            kRegister = std::to_string(uiRegister);
        }
        kOut += kTexture;
        if (!kRegister.empty())
            kOut += " : register(t" + kRegister + ")";
        kOut += "; SamplerState " + kName;
        if (!kRegister.empty())
            kOut += " : register(s" + kRegister + ")";
        return uAfter;
    }

    // ": register(sN)" from u (at the colon); uAfter, when asked, becomes the
    // first non-space past it.
    bool ReadRegister(size_t u, uint32_t& ruiRegister, size_t* puAfter) const
    {
        // The results are written only after the whole shape has matched, so a false return leaves
        // them unchanged.
        if (m_kScan.At(u) != ':')
            return false;
        const size_t uReg = m_kScan.SkipSpace(u + 1);
        const size_t uRegEnd = m_kScan.IdentEnd(uReg);
        if (!m_kScan.IdentAt(uReg, uRegEnd, "register"))
            return false;
        const size_t uOpen = m_kScan.SkipSpace(uRegEnd);
        if (m_kScan.At(uOpen) != '(')
            return false;
        const size_t uSlot = m_kScan.SkipSpace(uOpen + 1);
        const char cSet = m_kScan.At(uSlot);
        if (cSet != 's' && cSet != 'S')
            return false;
        size_t uDigits = uSlot + 1;
        uint32_t uiValue = 0;
        while (m_kScan.At(uDigits) >= '0' && m_kScan.At(uDigits) <= '9')
            uiValue = uiValue * 10 + uint32_t(m_kScan.At(uDigits++) - '0');
        // One to three digits are allowed: for "s12" the difference is 3. A longer run may wrap
        // uiValue, but it is rejected here before the value is used.
        if (uDigits == uSlot + 1 || uDigits - uSlot > 4)
            return false;
        const size_t uClose = m_kScan.SkipSpace(uDigits);
        if (m_kScan.At(uClose) != ')')
            return false;
        ruiRegister = uiValue;
        if (puAfter)
            *puAfter = m_kScan.SkipSpace(uClose + 1);
        return true;
    }

    // "tex2D(name, args)"; 0 when the first argument is not a known sampler.
    size_t EmitCall(const SamplingCall& kCall, size_t uWordEnd, size_t uLimit, std::string& kOut)
    {
        const size_t uOpen = m_kScan.SkipSpace(uWordEnd);
        if (m_kScan.At(uOpen) != '(')
            return 0;
        const size_t uName = m_kScan.SkipSpace(uOpen + 1);
        if (!IsIdentStart(m_kScan.At(uName)))
            return 0;
        const size_t uNameEnd = m_kScan.IdentEnd(uName);
        // The depth test bounds the recursion between Emit and EmitCall, and with it the use of
        // the stack.
        if (!FindSampler(uName, uNameEnd) || m_iDepth >= MAX_CALL_DEPTH)
            return 0;
        const size_t uComma = m_kScan.SkipSpace(uNameEnd);
        if (m_kScan.At(uComma) != ',')
            return 0;
        const size_t uArg = uComma + 1;
        const size_t uArgEnd = m_kScan.ArgumentEnd(uArg);
        // Stopping at a ',' means there is a further argument, which none of the three forms
        // takes.
        if (uArgEnd > uLimit || m_kScan.At(uArgEnd) != ')')
            return 0;
        const std::string kName = Word(uName, uNameEnd);
        std::string kArg;
        ++m_iDepth;
        // The argument goes into a string of its own because two of the forms write it twice;
        // calls nested in it are converted on the way.
        Emit(uArg, uArgEnd, kArg);
        --m_iDepth;
        // Half the limit, because the argument may be written twice. Once the flag is set the
        // output is discarded, so the returned position only lets the callers wind down.
        if (m_bOverflow || kArg.size() > HLSL_MAX_REWRITE / 2)
        {
            m_bOverflow = true;
            return uArgEnd + 1;
        }
        kOut += kName + "_Texture." + kCall.pcMethod + "(" + kName + ",";
        // For an argument c, tex2Dlod gives "s_Texture.SampleLevel(s, (c).xy, (c).w)" and
        // tex2Dproj gives "s_Texture.Sample(s, (c).xy / (c).w)".
        if (kCall.iForm == 0)
            kOut += kArg;
        else if (kCall.iForm == 1)
            kOut += " (" + kArg + ")" + CoordSwizzle(kCall.eKind) + ", (" + kArg + ").w";
        else
            kOut += " (" + kArg + ")" + CoordSwizzle(kCall.eKind) + " / (" + kArg + ").w";
        kOut += ")";
        return uArgEnd + 1;
    }

    // Borrowed, so the scanner must outlive the rewriter.
    const Scanner& m_kScan;
    std::map<std::string, SamplerKind> m_kSamplers;
    std::set<uint32_t> m_kTakenRegisters;
    int m_iDepth = 0;

public:
    bool m_bOverflow = false;
};
} // namespace

bool HlslRewriteSampling(const char* pcSource, size_t uLength, std::string& kOut)
{
    kOut.clear();
    // A null pointer is accepted only with length 0, which gives an empty result.
    if (uLength > HLSL_MAX_SOURCE || (!pcSource && uLength))
        return false;
    Scanner kScan(pcSource, uLength);
    Rewriter kRewriter(kScan);
    kRewriter.CollectSamplers();
    // An estimate that saves reallocations; the string still grows past it when needed.
    kOut.reserve(uLength + uLength / 4);
    kRewriter.Emit(0, uLength, kOut);
    if (kRewriter.m_bOverflow)
    {
        // Emptied so that a caller never sees text that was cut off midway.
        kOut.clear();
        return false;
    }
    return true;
}
