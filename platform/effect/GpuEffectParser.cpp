/*
 * Turns preprocessed effect source into a model of parameters, techniques and shaders, plus an
 * HLSL body a shader compiler can take. Lex cuts the text into tokens carrying byte offsets, and
 * Parser walks them once by recursive descent, filling the model directly. Effect syntax is
 * overwritten with spaces in a same-length copy of the text, so offsets and line numbers hold in
 * both. Parameters, structs and shader variables must be declared before use, while entry points
 * are checked after the last token and may follow the technique that names them.
 * GpuEffectCompileShader runs on the result of a parse and builds one shader from the blanked
 * body.
 */
#include "platform/effect/GpuEffectParser.h"

#include <cctype>
#include <cmath>
#include <functional>
#include <cstring>
#include <strings.h>

#include "platform/effect/GpuEffectModel.h"
#include "platform/effect/GpuEffectPreprocessor.h"
#include "platform/effect/GpuEffectStates.h"
#include "platform/gpu/GpuShaderBlob.h"
#include "platform/hlsl/HlslCompiler.h"

namespace
{
// 4 * 2^20 = 4194304 tokens. Lex tests the limit before it adds a token, and the closing END token
// comes on top of it.
constexpr size_t MAX_TOKENS = 4u << 20;
// Shared ceiling for array sizes, parameters, annotations, techniques and recorded functions,
// taken from the model so that parser and model agree on it.
constexpr uint32_t MAX_ELEMENTS = GpuEffectModel::MAX_ELEMENTS;
// Bounds the recursion of ParseInitialiser and ParseFactor, so a source with thousands of opening
// brackets ends in an error message instead of exhausting the stack.
constexpr uint32_t MAX_NESTING = 64;

struct Token
{
    enum : uint8_t
    {
        END = 0,
        IDENT = 1,
        NUMBER = 2,
        STRING = 3,
        PUNCT = 4
    };
    uint8_t uiKind = END;
    std::string kText;   // for strings: the contents without quotes
    // Half-open byte range [uBegin, uEnd) in the lexed text. For strings it includes the quotes,
    // so blanking by offsets removes the whole literal although kText holds just the contents.
    size_t uBegin = 0;
    size_t uEnd = 0;
    uint32_t uiLine = 1;
};

bool IsIdentStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Splits the text in one pass and finishes with an END token. Comments and '#' lines have no rule
// here and would come out as punctuation, so the text has to be preprocessed first. On failure
// uiBadLine holds the line, and kTokens is left partly filled without an END token, so the caller
// must replace it before peeking.
bool Lex(const std::string& k, std::vector<Token>& kTokens, uint32_t& uiBadLine)
{
    size_t u = 0;
    uint32_t uiLine = 1;
    while (u < k.size())
    {
        const char c = k[u];
        if (c == '\n')
        {
            ++uiLine;
            ++u;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v')
        {
            ++u;
            continue;
        }
        if (kTokens.size() >= MAX_TOKENS)
        {
            uiBadLine = uiLine;
            return false;
        }
        Token t;
        t.uBegin = u;
        t.uiLine = uiLine;
        if (IsIdentStart(c))
        {
            while (u < k.size() && (IsIdentStart(k[u]) || IsDigit(k[u])))
                ++u;
            t.uiKind = Token::IDENT;
            t.kText = k.substr(t.uBegin, u - t.uBegin);
        }
        else if (IsDigit(c) || (c == '.' && u + 1 < k.size() && IsDigit(k[u + 1])))
        {
            // Hexadecimal is handled apart from decimal because its digits may include 'e', which
            // the decimal branch would take for an exponent.
            if (c == '0' && u + 1 < k.size() && (k[u + 1] == 'x' || k[u + 1] == 'X'))
            {
                u += 2;
                while (u < k.size() && std::isxdigit(static_cast<unsigned char>(k[u])))
                    ++u;
            }
            else
            {
                // Dots are taken greedily, so "1.2.3" becomes a single NUMBER. ParseFactor refuses
                // it later, when strtod stops before the end of the text.
                while (u < k.size() && (IsDigit(k[u]) || k[u] == '.'))
                    ++u;
                if (u < k.size() && (k[u] == 'e' || k[u] == 'E'))
                {
                    // The exponent is looked at through v and u moves only once a digit is seen.
                    // "2e-3" is thus one token, while "2em" gives the number "2" and the
                    // identifier "em".
                    size_t v = u + 1;
                    if (v < k.size() && (k[v] == '+' || k[v] == '-'))
                        ++v;
                    if (v < k.size() && IsDigit(k[v]))
                    {
                        u = v;
                        while (u < k.size() && IsDigit(k[u]))
                            ++u;
                    }
                }
            }
            // Type suffixes stay in the token text. ParseFactor strips them, but ParseArraySize
            // does not, so "[4u]" is refused as an array size.
            while (u < k.size() && (k[u] == 'f' || k[u] == 'F' || k[u] == 'h' || k[u] == 'H' || k[u] == 'u' ||
                                    k[u] == 'U' || k[u] == 'l' || k[u] == 'L'))
                ++u;
            t.uiKind = Token::NUMBER;
            t.kText = k.substr(t.uBegin, u - t.uBegin);
        }
        else if (c == '"')
        {
            ++u;
            // A newline or NUL ends the scan as well as a quote, so a forgotten quote is reported
            // on its own line instead of swallowing the source up to the next string.
            while (u < k.size() && k[u] != '"' && k[u] != '\n' && k[u] != '\0')
            {
                // A backslash takes the next character along, so an escaped quote does not close
                // the string. Beyond \n and \t the character stands for itself: a double backslash
                // gives one backslash.
                if (k[u] == '\\' && u + 1 < k.size() && k[u + 1] != '\n' && k[u + 1] != '\0')
                {
                    const char e = k[u + 1];
                    t.kText += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                    u += 2;
                    continue;
                }
                t.kText += k[u++];
            }
            if (u >= k.size() || k[u] != '"')
            {
                uiBadLine = uiLine;
                return false;
            }
            ++u;
            t.uiKind = Token::STRING;
        }
        else
        {
            // Two-character operators are matched whole. "<<" and ">>" are left out, so they
            // arrive as two separate angle brackets, and the closing brackets of nested angle
            // lists can be counted one by one.
            static const char* const s_apcPairs[] = {"==", "!=", "<=", ">=", "&&", "||", "++", "--", "::"};
            t.kText = std::string(1, c);
            // compare() clamps the length at the end of the text, so a last lone character is
            // compared as one character, matches no pair and stays as it is.
            for (const char* pc : s_apcPairs)
                if (k.compare(u, 2, pc) == 0)
                    t.kText = pc;
            u += t.kText.size();
            t.uiKind = Token::PUNCT;
        }
        t.uEnd = u;
        kTokens.push_back(std::move(t));
    }
    // The END token lets Peek clamp to a valid element, and gives errors at the end of the text
    // the last line number.
    Token kEnd;
    kEnd.uBegin = kEnd.uEnd = k.size();
    kEnd.uiLine = uiLine;
    kTokens.push_back(kEnd);
    return true;
}

// Result of ParseType, before a name, array size or row order is known. MakeParam combines it with
// those.
struct TypeDesc
{
    uint32_t uiClass = GpuEffectClass::SCALAR;
    uint32_t uiType = GpuEffectType::VOID;
    uint32_t uiRows = 1;
    uint32_t uiColumns = 1;
    // Index into Parser::m_kStructs, or -1 when the type is no struct. An index is kept instead of
    // a pointer because m_kStructs grows as structs are parsed and may move its elements.
    int iStruct = -1;
};

struct StructMember
{
    std::string kName;
    std::string kSemantic;
    TypeDesc kType;
    // 0 means no array. "[1]" gives 1, so an array of one element can still be told from a plain
    // member.
    uint32_t uiElements = 0;
};

struct StructDef
{
    std::string kName;
    std::vector<StructMember> kMembers;
};

// One literal of an initialiser or state value.
struct Literal
{
    bool bString = false;
    bool bFloat = false;
    double dValue = 0.0;
    std::string kText;
};

// Gives the bit pattern of a float for storage beside integers in the same word lists, for example
// 1.0f as 0x3F800000. The copy through memcpy avoids reading a float through an integer pointer,
// which C++ does not allow.
uint32_t FloatBits(float f)
{
    uint32_t ui;
    std::memcpy(&ui, &f, 4);
    return ui;
}

// Packs colour components from 0 to 1 into a word laid out as alpha, red, green, blue from the top
// byte down. {1, 0.5, 0} gives alpha 255, red 255, green 128 and blue 0, thus 0xFFFF8000.
uint32_t ColorFromFloats(const std::vector<Literal>& kValues)
{
    // Components r, g, b, a; a missing alpha is opaque.
    auto Byte = [](double d) -> uint32_t {
        // Written as a negated test so that NaN gives 0 too. With "d <= 0.0" NaN would pass both
        // range checks and reach the integer conversion, which is undefined for it.
        if (!(d > 0.0))
            return 0;
        if (d >= 1.0)
            return 255;
        // Adding 0.5 rounds to nearest: 0.5 * 255 + 0.5 = 128.0, which gives 128, where plain
        // truncation would give 127.
        return uint32_t(d * 255.0 + 0.5);
    };
    const double r = kValues.size() > 0 ? kValues[0].dValue : 0.0;
    const double g = kValues.size() > 1 ? kValues[1].dValue : 0.0;
    const double b = kValues.size() > 2 ? kValues[2].dValue : 0.0;
    const double a = kValues.size() > 3 ? kValues[3].dValue : 1.0;
    return (Byte(a) << 24) | (Byte(r) << 16) | (Byte(g) << 8) | Byte(b);
}

// Converts a parsed number to a 32-bit word, covering both the signed and the unsigned range. -1
// gives 0xFFFFFFFF and 4294967295 gives the same word; values outside are clamped to the nearer
// end, and NaN ends as 0x80000000 through the negated first test.
uint32_t DoubleToDword(double d)
{
    if (!(d > -2147483648.0))
        return 0x80000000u;
    if (d >= 4294967296.0)
        return 0xFFFFFFFFu;
    // Negative values go through int32_t because converting a negative floating-point value
    // straight to an unsigned type is undefined in C++. Fractions are cut towards zero, so -0.5
    // gives 0.
    return d < 0.0 ? uint32_t(int32_t(d)) : uint32_t(d);
}

// Recursive-descent parser for a single run over one text. Its methods return false once an error
// has been recorded, and callers pass that on at once. It holds references to the text, the map
// and the outputs, so these must outlive it.
class Parser
{
public:
    Parser(const std::string& kText, const GpuEffectSourceMap& kMap, GpuEffectModel& kModel, GpuEffectHlsl& kHlsl,
           std::string& kErrors)
        : m_kText(kText), m_kMap(kMap), m_kModel(kModel), m_kHlsl(kHlsl), m_kErrors(kErrors)
    {
    }

    bool Run();

private:
    // Looks ahead without consuming. The index is clamped to the last token, so lookahead near the
    // end yields END; this needs a non-empty token list, which Run provides even when lexing
    // fails.
    const Token& Peek(size_t uAhead = 0) const
    {
        const size_t u = std::min(m_u + uAhead, m_kTokens.size() - 1);
        return m_kTokens[u];
    }
    // Consumes a token but stays put on END, so a loop that waits for a closing bracket must test
    // AtEnd or it would spin forever. The reference remains valid after later calls because
    // m_kTokens does not change during parsing.
    const Token& Next()
    {
        const Token& t = Peek();
        if (m_u + 1 < m_kTokens.size())
            ++m_u;
        return t;
    }
    bool AtEnd() const { return Peek().uiKind == Token::END; }
    // Compares punctuation and identifiers with regard to case. Strings and numbers are excluded,
    // so a string holding "}" or "technique" is not mistaken for syntax.
    bool Is(const char* pc, size_t uAhead = 0) const
    {
        const Token& t = Peek(uAhead);
        return (t.uiKind == Token::PUNCT || t.uiKind == Token::IDENT) && t.kText == pc;
    }
    bool IsNoCase(const char* pc) const
    {
        const Token& t = Peek();
        return t.uiKind == Token::IDENT && strcasecmp(t.kText.c_str(), pc) == 0;
    }
    // Consumes the token only on a match, which makes it fit for optional syntax. Expect is the
    // variant that records an error when the token is absent.
    bool Accept(const char* pc)
    {
        if (!Is(pc))
            return false;
        Next();
        return true;
    }
    bool Expect(const char* pc)
    {
        if (Accept(pc))
            return true;
        return Error(std::string("expected '") + pc + "'" + Near());
    }
    std::string Near() const
    {
        const Token& t = Peek();
        if (t.uiKind == Token::END)
            return " at end of file";
        return " near '" + t.kText + "'";
    }
    // Records the first error and ignores later ones, since a failure is often followed by others
    // on the way out. Its result is false in both cases, so callers can write "return Error(...)".
    // The line reported is that of the current token, which may already lie past the offending
    // one.
    bool Error(const std::string& kText)
    {
        if (m_bFailed)
            return false;
        m_bFailed = true;
        if (!m_kErrors.empty())
            m_kErrors += '\n';
        m_kErrors += m_kMap.Where(Peek().uiLine) + ": error: " + kText;
        return false;
    }
    // Overwrites a range of the HLSL body with spaces. Newlines are kept and nothing is removed,
    // so offsets of later tokens still fit kBody and compiler messages keep their line numbers.
    void Blank(size_t uBegin, size_t uEnd)
    {
        for (size_t u = uBegin; u < uEnd && u < m_kHlsl.kBody.size(); ++u)
            if (m_kHlsl.kBody[u] != '\n')
                m_kHlsl.kBody[u] = ' ';
    }
    // Here and LastEnd bracket a construct for Blank: Here is taken before parsing it, LastEnd
    // afterwards. LastEnd is the end of the last consumed token, so text that follows the
    // construct is not touched.
    size_t Here() const { return Peek().uBegin; }
    size_t LastEnd() const { return m_u > 0 ? m_kTokens[m_u - 1].uEnd : 0; }

    bool SkipBalanced(const char* pcOpen, const char* pcClose);
    bool ParseType(TypeDesc& kType);
    bool ParseStruct();
    bool ParseGlobal();
    bool ParseFunction(const TypeDesc& kReturn, size_t uStart, const std::string& kName);
    bool ParseArraySize(uint32_t& uiElements);
    bool ParseAnnotations(std::vector<std::unique_ptr<GpuEffectParam>>& kList);
    std::unique_ptr<GpuEffectParam> MakeParam(const TypeDesc& kType, const std::string& kName, uint32_t uiElements,
                                              bool bRowMajor);
    bool ParseInitialiser(std::vector<Literal>& kValues, uint32_t uiDepth);
    bool ParseExpression(double& dValue, bool& bFloat, uint32_t uiDepth);
    bool ParseTerm(double& dValue, bool& bFloat, uint32_t uiDepth);
    bool ParseFactor(double& dValue, bool& bFloat, uint32_t uiDepth);
    bool StoreInitial(GpuEffectParam& kParam, const std::vector<Literal>& kValues);
    bool ParseSamplerState(GpuEffectSamplerBlock& kBlock);
    bool ParseTechnique();
    bool ParsePass(GpuEffectPass& kPass);
    bool ParseState(const GpuEffectStateInfo& kInfo, uint32_t uiIndex, bool bIndexed, std::vector<GpuEffectState>& kOut,
                    GpuEffectPass* pPass);
    bool ParseShaderValue(uint32_t uiStage, uint32_t& uiShader);
    bool ParseStateLiteral(const GpuEffectStateInfo& kInfo, GpuEffectState& kState);

    const std::string& m_kText;
    const GpuEffectSourceMap& m_kMap;
    GpuEffectModel& m_kModel;
    GpuEffectHlsl& m_kHlsl;
    std::string& m_kErrors;
    std::vector<Token> m_kTokens;
    // Index of the current token in m_kTokens. It moves forward through Next, except where
    // ParseInitialiser sets it back to name the right token in an error.
    size_t m_u = 0;
    // Set by the first Error and not reset, so a parser that has failed cannot be used for another
    // run.
    bool m_bFailed = false;
    // Structs in order of definition, with TypeDesc::iStruct as index. Entries are appended and
    // not removed, so indices stay valid.
    std::vector<StructDef> m_kStructs;
    // Shaders named by global VertexShader / PixelShader variables.
    std::vector<std::pair<std::string, uint32_t>> m_kShaderVariables;
    // Entry points each shader needs, with the line that named it.
    std::vector<std::pair<uint32_t, uint32_t>> m_kShaderLines;
};

// Drives the parse over the global declarations and then resolves the entry points. Functions may
// be defined after the technique that compiles them, so this last check has to wait until the
// whole source has been read.
bool Parser::Run()
{
    // The body starts as an exact copy of the source. Token offsets refer to m_kText, and Blank
    // can use them on kBody only because both have the same length.
    m_kHlsl.kBody = m_kText;
    uint32_t uiBadLine = 0;
    if (!Lex(m_kText, m_kTokens, uiBadLine))
    {
        // The partial list is replaced by a single END token on the failing line, because Error
        // reads its line through Peek, and Peek needs at least one token.
        m_kTokens.clear();
        Token t;
        t.uiLine = uiBadLine;
        m_kTokens.push_back(t);
        return Error("unterminated string or source too large");
    }
    while (!AtEnd() && !m_bFailed)
    {
        if (Accept(";"))
            continue;
        if (Is("technique"))
        {
            if (!ParseTechnique())
                return false;
            continue;
        }
        if (Is("struct"))
        {
            if (!ParseStruct())
                return false;
            continue;
        }
        if (Is("typedef"))
        {
            // The typedef is stepped over and its text stays in kBody for the HLSL compiler. The
            // name it defines is not entered among the types ParseType knows.
            while (!AtEnd() && !Is(";"))
                Next();
            if (!Expect(";"))
                return false;
            continue;
        }
        if (!ParseGlobal())
            return false;
    }
    if (m_bFailed)
        return false;
    // Every compiled shader names a function of the source.
    for (const auto& kLine : m_kShaderLines)
    {
        // kLine.first indexes the model's shaders and kLine.second is the line of the compile
        // expression. The message is built here without Error, which would report the line of the
        // current token, by now the end of the file.
        const GpuEffectShader& kShader = m_kModel.Shaders()[kLine.first];
        bool bFound = false;
        for (const GpuEffectHlsl::Function& kFunction : m_kHlsl.kFunctions)
            bFound = bFound || kFunction.kName == kShader.kEntry;
        if (!bFound)
        {
            m_kErrors += (m_kErrors.empty() ? "" : "\n") + m_kMap.Where(kLine.second) + ": error: entry point '" +
                         kShader.kEntry + "' not found";
            return false;
        }
    }
    return true;
}

// Skips from an opening to its matching closing token, both included. Only this one pair is
// counted, so other brackets inside do not matter, and neither do brackets within strings, as Is
// ignores string tokens.
bool Parser::SkipBalanced(const char* pcOpen, const char* pcClose)
{
    if (!Expect(pcOpen))
        return false;
    uint32_t uiDepth = 1;
    while (uiDepth > 0)
    {
        if (AtEnd())
            return Error(std::string("missing '") + pcClose + "'");
        if (Is(pcOpen))
            ++uiDepth;
        else if (Is(pcClose))
            --uiDepth;
        Next();
    }
    return true;
}

// Reads a type name and, for vector<> and matrix<>, its arguments. Object names are tried first,
// then structs defined so far, then numeric types. An unknown name is reported without being
// consumed, so the caller's position still points at it.
bool Parser::ParseType(TypeDesc& kType)
{
    kType = TypeDesc();
    const Token& t = Peek();
    if (t.uiKind != Token::IDENT)
        return Error("expected a type" + Near());
    const std::string k = t.kText;
    // Object types (the effect framework names them without regard to case).
    struct ObjectName
    {
        const char* pcName;
        uint32_t uiType;
    };
    static const ObjectName s_akObjects[] = {
        {"string", GpuEffectType::STRING},          {"texture", GpuEffectType::TEXTURE},
        {"texture1D", GpuEffectType::TEXTURE1D},    {"texture2D", GpuEffectType::TEXTURE2D},
        {"texture3D", GpuEffectType::TEXTURE3D},    {"textureCUBE", GpuEffectType::TEXTURECUBE},
        {"sampler", GpuEffectType::SAMPLER},        {"sampler1D", GpuEffectType::SAMPLER1D},
        {"sampler2D", GpuEffectType::SAMPLER2D},    {"sampler3D", GpuEffectType::SAMPLER3D},
        {"samplerCUBE", GpuEffectType::SAMPLERCUBE}, {"pixelshader", GpuEffectType::PIXELSHADER},
        {"vertexshader", GpuEffectType::VERTEXSHADER},
    };
    // Matched without regard to case, so "Texture2D" and "texture2D" give the same type. The whole
    // name has to match, hence "texture" does not catch "texture2D" although it stands earlier in
    // the table.
    for (const ObjectName& kObject : s_akObjects)
        if (strcasecmp(k.c_str(), kObject.pcName) == 0)
        {
            Next();
            kType.uiClass = GpuEffectClass::OBJECT;
            kType.uiType = kObject.uiType;
            // Objects and structs carry no rows or columns of their own; the size of a struct
            // comes from its members.
            kType.uiRows = kType.uiColumns = 0;
            return true;
        }
    // The first struct with the name wins. A struct enters the list after its closing brace, so it
    // cannot find itself here, which keeps type nesting finite for the recursion in MakeParam.
    for (size_t u = 0; u < m_kStructs.size(); ++u)
        if (m_kStructs[u].kName == k)
        {
            Next();
            kType.uiClass = GpuEffectClass::STRUCT;
            kType.uiType = GpuEffectType::VOID;
            kType.uiRows = kType.uiColumns = 0;
            kType.iStruct = int(u);
            return true;
        }
    // Folds the scalar names into the three numeric types of the model. half, double and the
    // min-precision floats become FLOAT, and uint and dword become INT, so signedness is not kept.
    auto Base = [](const std::string& kName, uint32_t& uiType) -> bool {
        if (kName == "float" || kName == "half" || kName == "double" || kName == "min16float" || kName == "min10float")
            uiType = GpuEffectType::FLOAT;
        else if (kName == "int" || kName == "uint" || kName == "dword" || kName == "DWORD" || kName == "min16int" ||
                 kName == "min16uint")
            uiType = GpuEffectType::INT;
        else if (kName == "bool")
            uiType = GpuEffectType::BOOL;
        else
            return false;
        return true;
    };
    // Without arguments these stand for float4 and float4x4. "vector<int, 3>" gives INT with 3
    // columns, and "matrix<float, 3, 4>" gives 3 rows and 4 columns.
    if (k == "vector" || k == "matrix")
    {
        Next();
        kType.uiType = GpuEffectType::FLOAT;
        kType.uiRows = k == "matrix" ? 4 : 1;
        kType.uiColumns = 4;
        kType.uiClass = k == "matrix" ? GpuEffectClass::MATRIX_COLUMNS : GpuEffectClass::VECTOR;
        if (Accept("<"))
        {
            if (Peek().uiKind != Token::IDENT || !Base(Peek().kText, kType.uiType))
                return Error("expected a scalar type" + Near());
            Next();
            uint32_t auiSize[2] = {0, 0};
            const uint32_t uiCount = k == "matrix" ? 2 : 1;
            for (uint32_t ui = 0; ui < uiCount; ++ui)
            {
                if (!Expect(","))
                    return false;
                const Token& tSize = Next();
                const unsigned long ul = std::strtoul(tSize.kText.c_str(), nullptr, 10);
                if (tSize.uiKind != Token::NUMBER || ul < 1 || ul > 4)
                    return Error("vector and matrix sizes are 1 to 4");
                auiSize[ui] = uint32_t(ul);
            }
            if (!Expect(">"))
                return false;
            if (k == "matrix")
            {
                kType.uiRows = auiSize[0];
                kType.uiColumns = auiSize[1];
            }
            else
                kType.uiColumns = auiSize[0];
        }
        return true;
    }
    // float, float3, float4x4 ...
    size_t uDigits = k.size();
    // Strips the size from the end, so digits inside a name survive: "min16float4x3" splits into
    // "min16float" and "4x3", and "min16float" has no size at all.
    while (uDigits > 0 && (IsDigit(k[uDigits - 1]) || k[uDigits - 1] == 'x'))
        --uDigits;
    uint32_t uiType = 0;
    if (!Base(k.substr(0, uDigits), uiType))
        return Error("unknown type '" + k + "'");
    const std::string kSize = k.substr(uDigits);
    kType.uiType = uiType;
    // No size means a scalar. Class, rows and columns keep the defaults of TypeDesc, which are
    // SCALAR and 1 by 1.
    if (kSize.empty())
    {
        Next();
        return true;
    }
    // A size of 1 still makes a vector: "float1" has class VECTOR with one column, unlike plain
    // "float".
    if (kSize.size() == 1 && kSize[0] >= '1' && kSize[0] <= '4')
    {
        kType.uiClass = GpuEffectClass::VECTOR;
        kType.uiColumns = uint32_t(kSize[0] - '0');
        Next();
        return true;
    }
    if (kSize.size() == 3 && kSize[1] == 'x' && kSize[0] >= '1' && kSize[0] <= '4' && kSize[2] >= '1' &&
        kSize[2] <= '4')
    {
        // Column order is the default. MakeParam changes the class when the declaration said
        // row_major, which is not known at this point.
        kType.uiClass = GpuEffectClass::MATRIX_COLUMNS;
        kType.uiRows = uint32_t(kSize[0] - '0');
        kType.uiColumns = uint32_t(kSize[2] - '0');
        Next();
        return true;
    }
    return Error("unknown type '" + k + "'");
}

// Reads an optional "[n]". Without a bracket it succeeds with 0 elements, so callers can call it
// after any name; an explicit "[0]" is an error and cannot be confused with that case.
bool Parser::ParseArraySize(uint32_t& uiElements)
{
    uiElements = 0;
    if (!Accept("["))
        return true;
    const Token& t = Next();
    char* pcEnd = nullptr;
    // Base 0 accepts hexadecimal as well, so "[0x10]" is 16 elements. The size must be a literal:
    // with "[N]" the token is no NUMBER and is refused.
    const unsigned long ul = std::strtoul(t.kText.c_str(), &pcEnd, 0);
    if (t.uiKind != Token::NUMBER || *pcEnd || ul == 0 || ul > MAX_ELEMENTS)
        return Error("array size must be a number from 1 to " + std::to_string(MAX_ELEMENTS));
    uiElements = uint32_t(ul);
    if (!Expect("]"))
        return false;
    if (Is("["))
        return Error("arrays of arrays are not supported");
    return true;
}

// Records the layout of a struct so that later parameters can use it. The text itself stays in
// kBody, because the functions there still need the definition.
bool Parser::ParseStruct()
{
    Next();   // struct
    if (Peek().uiKind != Token::IDENT)
        return Error("expected a struct name" + Near());
    StructDef kDef;
    kDef.kName = Next().kText;
    // Nothing is recorded for a forward declaration, so the name becomes usable as a type after
    // its full definition.
    if (Accept(";"))
        return true;   // a forward declaration
    if (!Expect("{"))
        return false;
    while (!Accept("}"))
    {
        if (AtEnd())
            return Error("missing '}' of struct " + kDef.kName);
        // Interpolation modifiers of stage structs.
        while (Is("linear") || Is("centroid") || Is("nointerpolation") || Is("noperspective") || Is("sample") ||
               Is("row_major") || Is("column_major"))
            Next();
        StructMember kMember;
        if (!ParseType(kMember.kType))
            return false;
        // Handles "float3 a : X, b[2];". kMember is reused for each name: the type stays, while
        // ParseArraySize resets the element count and the semantic is cleared, so neither leaks
        // from one name to the next.
        for (;;)
        {
            if (Peek().uiKind != Token::IDENT)
                return Error("expected a member name" + Near());
            kMember.kName = Next().kText;
            if (!ParseArraySize(kMember.uiElements))
                return false;
            kMember.kSemantic.clear();
            if (Accept(":"))
            {
                if (Peek().uiKind != Token::IDENT)
                    return Error("expected a semantic" + Near());
                kMember.kSemantic = Next().kText;
            }
            kDef.kMembers.push_back(kMember);
            if (Accept(","))
                continue;
            if (!Expect(";"))
                return false;
            break;
        }
    }
    m_kStructs.push_back(std::move(kDef));
    // "struct S { ... } s;" declares no parameter we keep.
    while (!AtEnd() && !Is(";"))
        Next();
    return Expect(";");
}

// Builds a parameter and, for a struct, its members as children by recursion. The recursion ends
// because a struct's members can refer only to structs defined earlier. Array sizes are stored as
// a count; children are built once and not per element.
std::unique_ptr<GpuEffectParam> Parser::MakeParam(const TypeDesc& kType, const std::string& kName,
                                                  uint32_t uiElements, bool bRowMajor)
{
    auto p = std::make_unique<GpuEffectParam>();
    p->kName = kName;
    p->uiClass = kType.uiClass;
    // The row order of the declaration is passed down as well, so the matrices within a row_major
    // struct variable become MATRIX_ROWS too.
    if (p->uiClass == GpuEffectClass::MATRIX_COLUMNS && bRowMajor)
        p->uiClass = GpuEffectClass::MATRIX_ROWS;
    p->uiType = kType.uiType;
    p->uiRows = kType.uiRows;
    p->uiColumns = kType.uiColumns;
    p->uiElements = uiElements;
    if (kType.iStruct >= 0)
        for (const StructMember& kMember : m_kStructs[size_t(kType.iStruct)].kMembers)
        {
            auto pMember = MakeParam(kMember.kType, kMember.kName, kMember.uiElements, bRowMajor);
            pMember->kSemantic = kMember.kSemantic;
            p->kChildren.push_back(std::move(pMember));
        }
    return p;
}

// Lowest level of the constant evaluator: a sign, a parenthesised expression, true or false, or a
// number. ParseExpression calls ParseTerm, which calls this, so '*' and '/' bind tighter than '+'
// and '-'. Values are computed as double throughout.
bool Parser::ParseFactor(double& dValue, bool& bFloat, uint32_t uiDepth)
{
    // Signs and parentheses come back here one level deeper, so this one test bounds the recursion
    // of the whole evaluator.
    if (uiDepth > MAX_NESTING)
        return Error("initial value nested too deeply");
    if (Accept("-"))
    {
        if (!ParseFactor(dValue, bFloat, uiDepth + 1))
            return false;
        dValue = -dValue;
        return true;
    }
    if (Accept("+"))
        return ParseFactor(dValue, bFloat, uiDepth + 1);
    if (Accept("("))
    {
        if (!ParseExpression(dValue, bFloat, uiDepth + 1))
            return false;
        return Expect(")");
    }
    const Token& t = Peek();
    if (t.uiKind == Token::IDENT && (t.kText == "true" || t.kText == "false"))
    {
        dValue = t.kText == "true" ? 1.0 : 0.0;
        bFloat = false;
        Next();
        return true;
    }
    if (t.uiKind != Token::NUMBER)
        return Error("expected a constant value" + Near());
    std::string kNumber = t.kText;
    const bool bHex = kNumber.size() > 1 && kNumber[0] == '0' && (kNumber[1] == 'x' || kNumber[1] == 'X');
    // A hexadecimal literal is excluded because 0x1E contains an 'E' that is a digit and no
    // exponent.
    bool bIsFloat = !bHex && (kNumber.find_first_of(".eE") != std::string::npos);
    while (!kNumber.empty() && std::strchr("fFhHuUlL", kNumber.back()))
    {
        if (!bHex && (kNumber.back() == 'f' || kNumber.back() == 'F' || kNumber.back() == 'h' ||
                      kNumber.back() == 'H'))
            bIsFloat = true;
        kNumber.pop_back();
    }
    char* pcEnd = nullptr;
    if (bIsFloat)
        dValue = std::strtod(kNumber.c_str(), &pcEnd);
    else
        dValue = double(std::strtoull(kNumber.c_str(), &pcEnd, bHex ? 16 : 10));
    // The whole text must have been used. This is where a token such as "1.2.3" from Lex is turned
    // down.
    if (kNumber.empty() || *pcEnd)
        return Error("invalid number '" + t.kText + "'");
    bFloat = bFloat || bIsFloat;
    Next();
    return true;
}

// Evaluates from left to right, so 8 / 4 / 2 gives 1. The loop works on the running value and does
// not recurse for each operator, so a long chain does not use up the nesting depth.
bool Parser::ParseTerm(double& dValue, bool& bFloat, uint32_t uiDepth)
{
    if (!ParseFactor(dValue, bFloat, uiDepth))
        return false;
    while (Is("*") || Is("/"))
    {
        const bool bMul = Next().kText == "*";
        double d = 0.0;
        if (!ParseFactor(d, bFloat, uiDepth + 1))
            return false;
        if (bMul)
            dValue *= d;
        else if (d == 0.0)
            return Error("division by zero in a constant value");
        else
            dValue /= d;
    }
    return true;
}

bool Parser::ParseExpression(double& dValue, bool& bFloat, uint32_t uiDepth)
{
    if (!ParseTerm(dValue, bFloat, uiDepth))
        return false;
    // Left to right again: 5 - 2 - 1 gives 2. A token that is neither sign ends the expression
    // without an error, and the caller decides whether ',' , ';' or ')' may follow.
    while (Is("+") || Is("-"))
    {
        const bool bAdd = Next().kText == "+";
        double d = 0.0;
        if (!ParseTerm(d, bFloat, uiDepth + 1))
            return false;
        dValue = bAdd ? dValue + d : dValue - d;
    }
    return true;
}

// Flattens "{...}", constructors ("float3(...)"), strings and constant
// expressions into a list.
bool Parser::ParseInitialiser(std::vector<Literal>& kValues, uint32_t uiDepth)
{
    if (uiDepth > MAX_NESTING)
        return Error("initial value nested too deeply");
    // 16 components is the largest matrix, so this is the most a parameter array of legal size can
    // hold. It keeps a huge list from filling memory before StoreInitial gets to check the exact
    // count.
    if (kValues.size() > 16u * MAX_ELEMENTS)
        return Error("initial value too long");
    if (Accept("{"))
    {
        // "{{1, 2}, {3, 4}}" adds 1, 2, 3, 4, as inner braces do not leave a trace. The closing
        // brace is tested at the start of each round, so an empty list and a trailing comma are
        // both accepted.
        while (!Accept("}"))
        {
            if (AtEnd())
                return Error("missing '}' in initial value");
            if (!ParseInitialiser(kValues, uiDepth + 1))
                return false;
            if (!Is("}") && !Expect(","))
                return false;
        }
        return true;
    }
    if (Peek().uiKind == Token::STRING)
    {
        Literal k;
        k.bString = true;
        // Adjacent strings are joined as in C, so "ab" "cd" makes one literal "abcd" and not two
        // values.
        while (Peek().uiKind == Token::STRING)
            k.kText += Next().kText;
        kValues.push_back(k);
        return true;
    }
    // An identifier followed by '(' is taken for a constructor. Its type is checked to be numeric
    // and then forgotten: float3(1, 0, 0) simply adds three values, and their number is not
    // compared with the size of the type.
    if (Peek().uiKind == Token::IDENT && Is("(", 1) && Peek().kText != "true" && Peek().kText != "false")
    {
        const size_t uSaved = m_u;
        TypeDesc kType;
        if (!ParseType(kType) || kType.uiClass == GpuEffectClass::OBJECT || kType.uiClass == GpuEffectClass::STRUCT)
        {
            // Going back makes the message name the type itself and not the token after it. If
            // ParseType had already failed, its own message stands and this Error adds nothing.
            m_u = uSaved;
            return Error("expected a constant value" + Near());
        }
        if (!Expect("("))
            return false;
        while (!Accept(")"))
        {
            if (AtEnd())
                return Error("missing ')' in initial value");
            if (!ParseInitialiser(kValues, uiDepth + 1))
                return false;
            if (!Is(")") && !Expect(","))
                return false;
        }
        return true;
    }
    Literal k;
    if (!ParseExpression(k.dValue, k.bFloat, uiDepth + 1))
        return false;
    kValues.push_back(k);
    return true;
}

// Converts the flat list of literals into the parameter's stored form: strings for string
// parameters, 32-bit words for numeric ones. Too many values are an error, and too few are
// accepted.
bool Parser::StoreInitial(GpuEffectParam& kParam, const std::vector<Literal>& kValues)
{
    if (kParam.uiType == GpuEffectType::STRING)
    {
        // A plain string has one slot, an array one per element. With fewer strings than slots,
        // kInitStrings is just shorter than the array.
        const size_t uSlots = std::max<size_t>(1, kParam.uiElements);
        if (kValues.size() > uSlots)
            return Error("too many initial values for '" + kParam.kName + "'");
        for (const Literal& k : kValues)
        {
            if (!k.bString)
                return Error("'" + kParam.kName + "' needs a string");
            kParam.kInitStrings.push_back(k.kText);
        }
        return true;
    }
    if (kParam.IsObject())
        return Error("'" + kParam.kName + "' cannot take an initial value");
    // Components of the whole parameter, struct members flattened.
    std::function<size_t(const GpuEffectParam&)> Count = [&](const GpuEffectParam& k) -> size_t {
        size_t uOne = 0;
        if (k.uiClass == GpuEffectClass::STRUCT)
            for (const auto& pChild : k.kChildren)
                uOne += Count(*pChild);
        else if (k.IsNumeric())
            uOne = k.Components();
        return uOne * std::max<size_t>(1, k.uiElements);
    };
    const size_t uComponents = Count(kParam);
    if (kValues.size() > uComponents)
        return Error("too many initial values for '" + kParam.kName + "'");
    for (const Literal& k : kValues)
        if (k.bString)
            return Error("'" + kParam.kName + "' cannot take a string");
    if (kParam.uiClass == GpuEffectClass::STRUCT)
    {
        // Struct values as floats, ints or bools by member, in member order.
        std::vector<uint32_t> kWords;
        size_t uNext = 0;
        // Walks the members in the same order as Count and writes one word per component. Children
        // exist once for the whole struct array, so the element loop visits them again for each
        // element.
        std::function<void(const GpuEffectParam&)> Fill = [&](const GpuEffectParam& k) {
            for (size_t uElement = 0; uElement < std::max<size_t>(1, k.uiElements); ++uElement)
            {
                if (k.uiClass == GpuEffectClass::STRUCT)
                {
                    for (const auto& pChild : k.kChildren)
                        Fill(*pChild);
                    continue;
                }
                if (!k.IsNumeric())
                    continue;
                for (uint32_t c = 0; c < k.Components(); ++c)
                {
                    // Missing values become 0, and uNext goes on counting past the list. The
                    // result therefore has a word for every component, unlike the plain path
                    // below, which stores just the values given.
                    const double d = uNext < kValues.size() ? kValues[uNext].dValue : 0.0;
                    ++uNext;
                    if (k.uiType == GpuEffectType::FLOAT)
                        kWords.push_back(FloatBits(float(d)));
                    else if (k.uiType == GpuEffectType::BOOL)
                        kWords.push_back(d != 0.0 ? 1u : 0u);
                    else
                        kWords.push_back(DoubleToDword(d));
                }
            }
        };
        Fill(kParam);
        kParam.kInitWords = std::move(kWords);
        return true;
    }
    // A single value fills every component of a vector or matrix.
    const bool bBroadcast = kValues.size() == 1 && kParam.uiElements == 0;
    for (size_t u = 0; u < (bBroadcast ? uComponents : kValues.size()); ++u)
    {
        const double d = kValues[bBroadcast ? 0 : u].dValue;
        if (kParam.uiType == GpuEffectType::FLOAT)
            kParam.kInitWords.push_back(FloatBits(float(d)));
        else if (kParam.uiType == GpuEffectType::BOOL)
            kParam.kInitWords.push_back(d != 0.0 ? 1u : 0u);
        else
            kParam.kInitWords.push_back(DoubleToDword(d));
    }
    return true;
}

// Reads "<type name = value; ...>" into parameters marked as annotations and then blanks the whole
// block, as it is effect syntax and not HLSL. The caller checks for "<" first, since annotations
// are optional.
bool Parser::ParseAnnotations(std::vector<std::unique_ptr<GpuEffectParam>>& kList)
{
    const size_t uBegin = Here();
    if (!Expect("<"))
        return false;
    while (!Accept(">"))
    {
        if (AtEnd())
            return Error("missing '>' of annotations");
        TypeDesc kType;
        if (!ParseType(kType))
            return false;
        // STRING is the one object type let through, because StoreInitial has no way to give a
        // value to the others.
        if (kType.uiClass == GpuEffectClass::STRUCT ||
            (kType.uiClass == GpuEffectClass::OBJECT && kType.uiType != GpuEffectType::STRING))
            return Error("annotations take numbers and strings only");
        if (Peek().uiKind != Token::IDENT)
            return Error("expected an annotation name" + Near());
        const std::string kName = Next().kText;
        uint32_t uiElements = 0;
        if (!ParseArraySize(uiElements))
            return false;
        auto p = MakeParam(kType, kName, uiElements, false);
        p->bAnnotation = true;
        if (!Expect("="))
            return false;
        // Every annotation needs a value. Nothing sets it apart from the source text, so it goes
        // through the same path as a parameter's initial value.
        std::vector<Literal> kValues;
        if (!ParseInitialiser(kValues, 0) || !StoreInitial(*p, kValues))
            return false;
        if (!Expect(";"))
            return false;
        if (kList.size() >= MAX_ELEMENTS)
            return Error("too many annotations");
        kList.push_back(std::move(p));
    }
    Blank(uBegin, LastEnd());
    return true;
}

// Records the signature that GpuEffectCompileShader needs for its wrapper and skips the body. The
// function text stays in kBody unchanged. It must be called with the name just consumed, as the
// return type is cut out up to the previous token.
bool Parser::ParseFunction(const TypeDesc& kReturn, size_t uStart, const std::string& kName)
{
    (void)kReturn;
    GpuEffectHlsl::Function kFunction;
    kFunction.kName = kName;
    // Taken as source text, from the type up to the name, so "float4 main(" gives "float4 " with
    // its trailing space. The wrapper repeats it as written.
    kFunction.kReturn = m_kText.substr(uStart, m_kTokens[m_u - 1].uBegin - uStart);
    // Parameters up to the matching ')'.
    if (!Expect("("))
        return false;
    uint32_t uiDepth = 0;
    // uParam is the start of the current parameter and uCut the position of its '=' if there is
    // one. kDecl holds the tokens before any ':' or '=', where the name is found.
    size_t uParam = Here();
    size_t uCut = std::string::npos;
    std::vector<const Token*> kDecl;
    bool bInDecl = true;
    // Stores the parameter that ends at uEnd. For "uniform int n = 4" the text is "uniform int n
    // ", with the default value cut off, the name is n and bUniform is true. An empty list between
    // the brackets adds no parameter.
    auto Finish = [&](size_t uEnd) {
        if (kDecl.empty())
            return;
        GpuEffectHlsl::Param kParam;
        kParam.kText = m_kText.substr(uParam, (uCut == std::string::npos ? uEnd : uCut) - uParam);
        const Token* pName = nullptr;
        for (size_t u = 0; u < kDecl.size(); ++u)
        {
            if (kDecl[u]->kText == "uniform")
                kParam.bUniform = true;
            // The name is the last identifier of the declaration, as type and modifiers stand
            // before it. Stopping at '[' keeps an identifier used as array size from taking its
            // place.
            if (kDecl[u]->uiKind == Token::IDENT)
                pName = kDecl[u];
            if (kDecl[u]->kText == "[")
                break;
        }
        if (pName)
            kParam.kName = pName->kText;
        kFunction.kParams.push_back(kParam);
    };
    for (;;)
    {
        if (AtEnd())
            return Error("missing ')' of function " + kName);
        const Token& t = Peek();
        // Brackets of both kinds raise the depth, so the comma in "vector<float, 3> v" does not
        // split the parameter in two.
        if (t.uiKind == Token::PUNCT && (t.kText == "(" || t.kText == "<"))
            ++uiDepth;
        if (t.uiKind == Token::PUNCT && (t.kText == ")" || t.kText == ">"))
        {
            if (uiDepth == 0 && t.kText == ")")
            {
                Finish(t.uBegin);
                Next();
                break;
            }
            if (uiDepth > 0)
                --uiDepth;
        }
        if (uiDepth == 0 && t.uiKind == Token::PUNCT && t.kText == ",")
        {
            Finish(t.uBegin);
            // State is reset for the next parameter, and its text starts after the comma.
            kDecl.clear();
            bInDecl = true;
            uCut = std::string::npos;
            Next();
            uParam = Here();
            continue;
        }
        if (uiDepth == 0 && t.uiKind == Token::PUNCT && (t.kText == ":" || t.kText == "="))
        {
            bInDecl = false;
            // Only '=' cuts the text. A semantic after ':' stays part of it, because the wrapper
            // must declare the same semantic for the parameters it passes on.
            if (t.kText == "=")
                uCut = t.uBegin;
        }
        if (bInDecl)
            kDecl.push_back(&t);
        Next();
    }
    if (Accept(":"))
    {
        if (Peek().uiKind != Token::IDENT)
            return Error("expected a semantic" + Near());
        kFunction.kReturnSemantic = Next().kText;
    }
    // Functions beyond the limit are still skipped correctly but not recorded, so they cannot
    // serve as entry points.
    if (m_kHlsl.kFunctions.size() < MAX_ELEMENTS)
        m_kHlsl.kFunctions.push_back(std::move(kFunction));
    // A prototype is recorded like a definition, which means a name can occur more than once in
    // kFunctions.
    if (Accept(";"))
        return true;
    return SkipBalanced("{", "}");
}

// Handles a global variable, a list of them, or a function. A non-static variable becomes a model
// parameter and keeps just its bare declaration in kBody. A static one belongs to the shader code:
// it is parsed for its extent, but does not enter the model.
bool Parser::ParseGlobal()
{
    const size_t uStart = Here();
    bool bStatic = false;
    bool bShared = false;
    bool bRowMajor = false;
    // The places of "const" are collected first, because "static" may still follow in "const
    // static float x". Blanking at once would then change a declaration that has to stay intact.
    std::vector<std::pair<size_t, size_t>> kConst;
    for (;;)
    {
        if (Is("static"))
            bStatic = true;
        else if (Is("const"))
            kConst.emplace_back(Peek().uBegin, Peek().uEnd);
        else if (Is("shared"))
        {
            bShared = true;
            Blank(Peek().uBegin, Peek().uEnd);
        }
        else if (Is("row_major"))
            bRowMajor = true;
        else if (!(Is("uniform") || Is("extern") || Is("volatile") || Is("column_major") ||
                   Is("inline") || Is("precise")))
            break;
        Next();
    }
    // Taken after the modifiers, so a function's recorded return type does not include them.
    // uStart lies before them and serves to blank a whole declaration.
    const size_t uTypeStart = Here();
    // A parameter is a uniform whose value the effect sets: "const" would
    // ask the HLSL compiler for an initial value it no longer has.
    if (!bStatic)
        for (const auto& kRange : kConst)
            Blank(kRange.first, kRange.second);
    TypeDesc kType;
    if (Is("void"))
    {
        Next();
        kType.uiType = GpuEffectType::VOID;
    }
    else if (!ParseType(kType))
        return false;
    if (Peek().uiKind != Token::IDENT)
        return Error("expected a name" + Near());
    // A name followed by '(' is a function. This has to be decided before the loop over names,
    // which expects variable syntax.
    if (Is("(", 1))
    {
        const std::string kName = Next().kText;
        return ParseFunction(kType, uTypeStart, kName);
    }
    // Whole declarations of objects the HLSL compiler does not take.
    const bool bSampler = kType.uiClass == GpuEffectClass::OBJECT && kType.uiType >= GpuEffectType::SAMPLER &&
                          kType.uiType <= GpuEffectType::SAMPLERCUBE;
    // Samplers keep their declaration, since the HLSL functions refer to them. Textures, strings
    // and shader variables are removed completely.
    const bool bDropWhole = kType.uiClass == GpuEffectClass::OBJECT && !bSampler;
    // One round per declared name. "float a = 1, b;" makes two parameters, and kBody keeps the
    // commas and names with spaces where the value stood.
    for (;;)
    {
        if (Peek().uiKind != Token::IDENT)
            return Error("expected a name" + Near());
        const std::string kName = Next().kText;
        uint32_t uiElements = 0;
        if (!ParseArraySize(uiElements))
            return false;
        auto p = MakeParam(kType, kName, uiElements, bRowMajor);
        p->bShared = bShared;
        p->uiFlags = bShared ? 1u : 0u;
        const size_t uExtra = Here();
        if (Accept(":"))
        {
            // A register or packoffset is skipped and not stored. With its text blanked, the HLSL
            // compiler is free to place the variable itself.
            if (Is("register") || Is("packoffset"))
            {
                Next();
                if (!SkipBalanced("(", ")"))
                    return false;
            }
            else
            {
                if (Peek().uiKind != Token::IDENT)
                    return Error("expected a semantic" + Near());
                p->kSemantic = Next().kText;
                if (Accept(":"))
                {
                    if (!(Is("register") || Is("packoffset")))
                        return Error("expected register" + Near());
                    Next();
                    if (!SkipBalanced("(", ")"))
                        return false;
                }
            }
            if (!bStatic)
                Blank(uExtra, LastEnd());
        }
        if (Is("<") && !ParseAnnotations(p->kAnnotations))
            return false;
        const size_t uInit = Here();
        if (Accept("="))
        {
            if (bSampler)
            {
                // A sampler array in braces needs one sampler_state per element. Without braces a
                // single block is read, after which the loop ends.
                const uint32_t uiSlots = std::max(1u, uiElements);
                const bool bList = Accept("{");
                for (uint32_t ui = 0; ui < uiSlots; ++ui)
                {
                    if (!Accept("sampler_state"))
                        return Error("expected sampler_state" + Near());
                    GpuEffectSamplerBlock kBlock;
                    if (!ParseSamplerState(kBlock))
                        return false;
                    // Blocks live in the model and the parameter holds their indices, in element
                    // order. ParseState goes through the same indices when a pass uses the
                    // sampler.
                    p->kSamplerBlocks.push_back(m_kModel.AddSamplerBlock(std::move(kBlock)));
                    if (!bList)
                        break;
                    if (ui + 1 < uiSlots && !Expect(","))
                        return false;
                }
                if (bList)
                {
                    // An optional comma after the last block is accepted, as in other
                    // initialisers.
                    Accept(",");
                    if (!Expect("}"))
                        return false;
                }
            }
            else if (kType.uiType == GpuEffectType::VERTEXSHADER || kType.uiType == GpuEffectType::PIXELSHADER)
            {
                uint32_t uiShader = GpuEffectState::NO_SHADER;
                const uint32_t uiStage = kType.uiType == GpuEffectType::VERTEXSHADER ? GpuShaderBlob::STAGE_VERTEX
                                                                                     : GpuShaderBlob::STAGE_PIXEL;
                if (!ParseShaderValue(uiStage, uiShader))
                    return false;
                // The variable is remembered by name, so that ParseShaderValue can resolve "(vs)"
                // in a later pass. Without an initial value the variable is not entered here, and
                // such a use is reported as unknown.
                m_kShaderVariables.emplace_back(kName, uiShader);
            }
            else
            {
                std::vector<Literal> kValues;
                if (!ParseInitialiser(kValues, 0))
                    return false;
                // A static variable's value is parsed to find its end, but its text is left in
                // kBody, where the shader compiler reads it.
                if (!bStatic && !StoreInitial(*p, kValues))
                    return false;
            }
            if (!bStatic)
                Blank(uInit, LastEnd());
        }
        if (!bStatic)
        {
            if (m_kModel.Parameters().size() >= MAX_ELEMENTS)
                return Error("too many parameters");
            // Names must be unique because states refer to parameters by name through
            // FindParameter.
            for (const auto& pOther : m_kModel.Parameters())
                if (pOther->kName == kName)
                    return Error("'" + kName + "' is declared twice");
            if (!m_kModel.AddParameter(std::move(p)))
                return Error("'" + kName + "' makes the effect too large");
        }
        if (Accept(","))
            continue;
        if (!Expect(";"))
            return false;
        break;
    }
    // Done after the closing semicolon, so that a list of several textures vanishes in one go
    // together with its modifiers.
    if (bDropWhole && !bStatic)
        Blank(uStart, LastEnd());
    return true;
}

// Reads the "name = value;" entries of a sampler_state block. The semicolon is consumed by
// ParseState, so the loop starts directly at the next name or the closing brace.
bool Parser::ParseSamplerState(GpuEffectSamplerBlock& kBlock)
{
    if (!Expect("{"))
        return false;
    while (!Accept("}"))
    {
        if (AtEnd())
            return Error("missing '}' of sampler_state");
        const Token& tName = Peek();
        if (tName.uiKind != Token::IDENT)
            return Error("expected a sampler state" + Near());
        // The flag asks for sampler states, where ParsePass passes false, so the two places look
        // up names in different contexts.
        const GpuEffectStateInfo* pInfo = GpuEffectFindState(tName.kText.c_str(), true);
        if (!pInfo)
            return Error("unknown sampler state '" + tName.kText + "'");
        Next();
        if (Is("["))
            return Error("sampler state '" + tName.kText + "' takes no index in sampler_state");
        if (!Expect("="))
            return false;
        // Index 0 is a placeholder: the block does not know its sampler yet, and ParseState fills
        // in the index when a pass assigns the sampler. A null pass means there is no place to
        // note shaders.
        if (!ParseState(*pInfo, 0, false, kBlock.kStates, nullptr))
            return false;
        if (kBlock.kStates.size() > 4096)
            return Error("too many sampler states");
    }
    return true;
}

// Reads a technique with its passes and adds it to the model after its closing brace. States are
// resolved while reading, so the parameters they name must already stand above the technique in
// the source.
bool Parser::ParseTechnique()
{
    const size_t uBegin = Here();
    Next();   // technique
    auto pTechnique = std::make_unique<GpuEffectTechnique>();
    // The name is optional. Unnamed techniques are left out of the duplicate check below, so there
    // may be several.
    if (Peek().uiKind == Token::IDENT)
        pTechnique->kName = Next().kText;
    if (Is("<") && !ParseAnnotations(pTechnique->kAnnotations))
        return false;
    if (!Expect("{"))
        return false;
    while (!Accept("}"))
    {
        if (AtEnd())
            return Error("missing '}' of technique " + pTechnique->kName);
        if (!Accept("pass"))
            return Error("expected 'pass'" + Near());
        auto pPass = std::make_unique<GpuEffectPass>();
        if (Peek().uiKind == Token::IDENT)
            pPass->kName = Next().kText;
        if (Is("<") && !ParseAnnotations(pPass->kAnnotations))
            return false;
        if (!ParsePass(*pPass))
            return false;
        if (pTechnique->kPasses.size() >= 256)
            return Error("too many passes");
        pTechnique->kPasses.push_back(std::move(pPass));
    }
    for (const auto& pOther : m_kModel.Techniques())
        if (!pTechnique->kName.empty() && pOther->kName == pTechnique->kName)
            return Error("technique '" + pTechnique->kName + "' is declared twice");
    if (m_kModel.Techniques().size() >= MAX_ELEMENTS || !m_kModel.AddTechnique(std::move(pTechnique)))
        return Error("too many techniques or annotations");
    // A technique is no HLSL, so its whole text is blanked. The functions around it keep their
    // line numbers.
    Blank(uBegin, LastEnd());
    return true;
}

// Reads the states of a pass in source order. Each name is looked up first, as its table entry
// decides which index and which kind of value may follow.
bool Parser::ParsePass(GpuEffectPass& kPass)
{
    if (!Expect("{"))
        return false;
    while (!Accept("}"))
    {
        if (AtEnd())
            return Error("missing '}' of pass " + kPass.kName);
        const Token& tName = Peek();
        if (tName.uiKind != Token::IDENT)
            return Error("expected a state" + Near());
        const std::string kName = tName.kText;
        const GpuEffectStateInfo* pInfo = GpuEffectFindState(kName.c_str(), false);
        if (!pInfo)
            return Error("unknown state '" + kName + "'");
        Next();
        uint32_t uiIndex = 0;
        bool bIndexed = false;
        if (Accept("["))
        {
            const Token& tIndex = Next();
            char* pcEnd = nullptr;
            const unsigned long ul = std::strtoul(tIndex.kText.c_str(), &pcEnd, 0);
            // The number must use up the whole token, so "[1.5]" and "[2u]" are refused, while
            // base 0 lets "[0x2]" through.
            if (tIndex.uiKind != Token::NUMBER || *pcEnd || tIndex.kText[0] == '-')
                return Error("state index must be a number" + Near());
            if (!Expect("]"))
                return false;
            uint32_t uiLimit = 0;
            const char* pcWhat = "";
            // The limit depends on what the index counts. A state whose entry has none of these
            // kinds ends in the default case, so writing an index there is an error even if it is
            // 0.
            switch (pInfo->uiIndex)
            {
            case GpuEffectStateInfo::INDEX_STAGE:
                uiLimit = GpuEffectLimits::STAGES;
                pcWhat = "texture stage";
                break;
            case GpuEffectStateInfo::INDEX_SAMPLER:
                uiLimit = GpuEffectLimits::SAMPLERS;
                pcWhat = "sampler";
                break;
            case GpuEffectStateInfo::INDEX_LIGHT:
                uiLimit = GpuEffectLimits::LIGHTS;
                pcWhat = "light";
                break;
            case GpuEffectStateInfo::INDEX_TRANSFORM:
                uiLimit = GpuEffectLimits::WORLD_MATRICES;
                pcWhat = "world matrix";
                break;
            default:
                return Error("state '" + kName + "' takes no index");
            }
            // uiLimit is a count, so valid indices run from 0 to uiLimit - 1, and that last one is
            // what the message names.
            if (ul >= uiLimit)
                return Error(std::string(pcWhat) + " index " + tIndex.kText + " of '" + kName + "' is past " +
                             std::to_string(uiLimit - 1));
            uiIndex = uint32_t(ul);
            bIndexed = true;
        }
        if (!Expect("="))
            return false;
        if (!ParseState(*pInfo, uiIndex, bIndexed, kPass.kStates, &kPass))
            return false;
        // Tested after ParseState because a single sampler assignment can append many states at
        // once.
        if (kPass.kStates.size() > 4096)
            return Error("too many states in pass " + kPass.kName);
    }
    return true;
}

// Reads NULL, "compile profile entry(arguments)" or the name of a shader variable, and gives a
// shader index or NO_SHADER. Whether the entry point exists is not checked here: Run does that
// once all functions are known.
bool Parser::ParseShaderValue(uint32_t uiStage, uint32_t& uiShader)
{
    uiShader = GpuEffectState::NO_SHADER;
    if (Accept("NULL") || Accept("null"))
        return true;
    if (Is("asm"))
        return Error("shader assembly is not supported");
    // Saved before anything is consumed, so that a missing entry point is later reported on the
    // line of the compile expression.
    const uint32_t uiLine = Peek().uiLine;
    if (!Accept("compile"))
    {
        // A global shader variable, as "(vs)", "<vs>" or "vs".
        const bool bParen = Accept("(");
        const bool bAngle = !bParen && Accept("<");
        if (Peek().uiKind != Token::IDENT)
            return Error("expected compile, NULL or a shader" + Near());
        const std::string kName = Next().kText;
        if ((bParen && !Expect(")")) || (bAngle && !Expect(">")))
            return false;
        for (const auto& k : m_kShaderVariables)
            if (k.first == kName)
            {
                // A variable set to NULL has no stage and fits both. Otherwise the stage must
                // match, or a vertex shader could be put in the place of a pixel shader.
                if (k.second != GpuEffectState::NO_SHADER && m_kModel.Shaders()[k.second].uiStage != uiStage)
                    return Error("shader '" + kName + "' is of the other stage");
                uiShader = k.second;
                return true;
            }
        return Error("unknown shader '" + kName + "'");
    }
    GpuEffectShader kShader;
    kShader.uiStage = uiStage;
    if (Peek().uiKind != Token::IDENT)
        return Error("expected a profile" + Near());
    kShader.kProfile = Next().kText;
    if (HlslProfileStage(kShader.kProfile.c_str()) != uiStage)
        return Error("profile '" + kShader.kProfile + "' does not fit " +
                     (uiStage == GpuShaderBlob::STAGE_VERTEX ? "VertexShader" : "PixelShader"));
    if (Peek().uiKind != Token::IDENT)
        return Error("expected an entry point" + Near());
    kShader.kEntry = Next().kText;
    if (!Expect("("))
        return false;
    // Literal arguments are kept as written.
    uint32_t uiDepth = 0;
    // Start of the current argument's text. bAny tells "f()" with no arguments from "f(x)" with
    // one, since a comma is not there to mark the first argument.
    size_t uArg = Here();
    bool bAny = false;
    for (;;)
    {
        if (AtEnd())
            return Error("missing ')' after " + kShader.kEntry);
        const Token& t = Peek();
        // Parentheses and braces both count, so the comma in "f(float2(1, 2), 3)" at the inner
        // level does not split: the arguments are "float2(1, 2)" and "3".
        if (t.uiKind == Token::PUNCT && (t.kText == "(" || t.kText == "{"))
            ++uiDepth;
        else if (t.uiKind == Token::PUNCT && (t.kText == ")" || t.kText == "}"))
        {
            if (uiDepth == 0)
            {
                if (bAny)
                    kShader.kArguments.push_back(m_kText.substr(uArg, t.uBegin - uArg));
                Next();
                break;
            }
            --uiDepth;
        }
        else if (uiDepth == 0 && t.uiKind == Token::PUNCT && t.kText == ",")
        {
            kShader.kArguments.push_back(m_kText.substr(uArg, t.uBegin - uArg));
            Next();
            uArg = Here();
            continue;
        }
        else if (t.uiKind == Token::PUNCT && t.kText == ";")
            return Error("missing ')' after " + kShader.kEntry);
        bAny = true;
        Next();
    }
    for (std::string& kArgument : kShader.kArguments)
    {
        const size_t uFirst = kArgument.find_first_not_of(" \t\r\n");
        const size_t uLast = kArgument.find_last_not_of(" \t\r\n");
        // Trimming lets "f( 1 )" and "f(1)" compare equal in the search below. An argument left
        // empty, as in "f(1,)", is an error.
        kArgument = uFirst == std::string::npos ? std::string() : kArgument.substr(uFirst, uLast - uFirst + 1);
        if (kArgument.empty())
            return Error("empty argument of " + kShader.kEntry);
    }
    // The same shader compiled twice is one shader.
    const auto& kShaders = m_kModel.Shaders();
    // Stage, profile, entry and argument text must all agree. Arguments are compared as text, so
    // "1" and "1.0" make two shaders.
    for (size_t u = 0; u < kShaders.size(); ++u)
        if (kShaders[u].uiStage == kShader.uiStage && kShaders[u].kProfile == kShader.kProfile &&
            kShaders[u].kEntry == kShader.kEntry && kShaders[u].kArguments == kShader.kArguments)
        {
            uiShader = uint32_t(u);
            return true;
        }
    if (kShaders.size() >= 4096)
        return Error("too many shaders");
    uiShader = m_kModel.AddShader(std::move(kShader));
    // Recorded for new shaders only, so a missing entry point is reported where the shader was
    // first named.
    m_kShaderLines.emplace_back(uiShader, uiLine);
    return true;
}

// Parses a literal state value into words, in the form the state's table entry asks for. Parameter
// references have been dealt with by ParseState before this is called.
bool Parser::ParseStateLiteral(const GpuEffectStateInfo& kInfo, GpuEffectState& kState)
{
    using I = GpuEffectStateInfo;
    // A colour has two notations. A number or a plain name is a packed word and goes through the
    // integer branch; a value starting with punctuation such as '{', or a constructor such as
    // float4(...), goes on to the list branch below.
    if (kInfo.uiValue == I::VALUE_DWORD || (kInfo.uiValue == I::VALUE_COLOR && Peek().uiKind != Token::PUNCT &&
                                            !(Peek().uiKind == Token::IDENT && Is("(", 1))))
    {
        // A number, or named values joined with '|'.
        uint32_t uiValue = 0;
        for (;;)
        {
            const Token& t = Peek();
            uint32_t ui = 0;
            // An identifier is looked up among the state's named values and does not go to the
            // expression parser, so names can be joined by '|' but not used in arithmetic.
            if (t.uiKind == Token::IDENT)
            {
                if (!GpuEffectStateValue(kInfo, t.kText.c_str(), ui))
                    return Error("unknown value '" + t.kText + "' of state '" + kInfo.pcName + "'");
                Next();
            }
            else
            {
                double d = 0.0;
                bool bFloat = false;
                if (!ParseExpression(d, bFloat, 0))
                    return false;
                ui = DoubleToDword(d);
            }
            // Parts are combined as bits: "1 | 4" stores 5.
            uiValue |= ui;
            if (!Accept("|"))
                break;
        }
        kState.kWords.push_back(uiValue);
        return true;
    }
    std::vector<Literal> kValues;
    // A single named value is also accepted for the other kinds. It passes through double without
    // loss, as a double holds any 32-bit integer exactly.
    if (Peek().uiKind == Token::IDENT && !Is("(", 1))
    {
        uint32_t ui = 0;
        if (!GpuEffectStateValue(kInfo, Peek().kText.c_str(), ui))
            return Error("unknown value '" + Peek().kText + "' of state '" + kInfo.pcName + "'");
        Next();
        Literal k;
        k.dValue = double(ui);
        kValues.push_back(k);
    }
    else if (!ParseInitialiser(kValues, 0))
        return false;
    for (const Literal& k : kValues)
        if (k.bString)
            return Error(std::string("state '") + kInfo.pcName + "' takes no string");
    switch (kInfo.uiValue)
    {
    case I::VALUE_FLOAT:
        if (kValues.size() != 1)
            return Error(std::string("state '") + kInfo.pcName + "' takes one number");
        kState.kWords.push_back(FloatBits(float(kValues[0].dValue)));
        // Tells users of kWords that the words are float bit patterns and not integers.
        kState.bFloat = true;
        return true;
    case I::VALUE_COLOR:
        if (kValues.empty() || kValues.size() > 4)
            return Error(std::string("state '") + kInfo.pcName + "' takes a colour");
        // One value in the list is taken as a packed colour, so {0xFF00FF00} stays as it is. Two
        // to four values are components from 0 to 1, with alpha last.
        kState.kWords.push_back(kValues.size() == 1 ? DoubleToDword(kValues[0].dValue) : ColorFromFloats(kValues));
        return true;
    case I::VALUE_VECTOR:
    case I::VALUE_MATRIX:
    {
        const size_t uMax = kInfo.uiValue == I::VALUE_VECTOR ? 4 : 16;
        if (kValues.empty() || kValues.size() > uMax)
            return Error(std::string("state '") + kInfo.pcName + "' takes up to " + std::to_string(uMax) +
                         " numbers");
        // Fewer numbers than the maximum are accepted and stored without padding, so kWords can be
        // shorter than 4 or 16.
        for (const Literal& k : kValues)
            kState.kWords.push_back(FloatBits(float(k.dValue)));
        kState.bFloat = true;
        return true;
    }
    default:
        return Error(std::string("state '") + kInfo.pcName + "' takes no literal value");
    }
}

// Parses the value after '=' through the closing semicolon and appends the result to kOut. The
// order of the tests matters: shaders have their own syntax, then references to parameters are
// recognised, and what remains is NULL or a literal.
bool Parser::ParseState(const GpuEffectStateInfo& kInfo, uint32_t uiIndex, bool bIndexed,
                        std::vector<GpuEffectState>& kOut, GpuEffectPass* pPass)
{
    using I = GpuEffectStateInfo;
    GpuEffectState kState;
    kState.uiKind = kInfo.uiKind;
    kState.uiIndex = uiIndex;
    kState.uiState = kInfo.uiState;
    kState.uiLine = Peek().uiLine;
    (void)bIndexed;
    if (kInfo.uiKind == GpuEffectState::KIND_TRANSFORM)
    {
        // The matrix index is folded into the state number: index 2 gives uiState + 2. uiIndex is
        // then reset so that the index is not applied twice.
        kState.uiState = kInfo.uiState + uiIndex;
        kState.uiIndex = 0;
    }
    if (kInfo.uiValue == I::VALUE_SHADER)
    {
        const uint32_t uiStage = kInfo.uiKind == GpuEffectState::KIND_VERTEX_SHADER ? GpuShaderBlob::STAGE_VERTEX
                                                                                    : GpuShaderBlob::STAGE_PIXEL;
        if (!ParseShaderValue(uiStage, kState.uiShader))
            return false;
        // The pass also notes the shader directly, beside the state in its list. If a pass sets
        // the same stage twice, the later one stays in this field.
        if (pPass)
        {
            if (uiStage == GpuShaderBlob::STAGE_VERTEX)
                pPass->uiVertexShader = kState.uiShader;
            else
                pPass->uiPixelShader = kState.uiShader;
        }
        kOut.push_back(std::move(kState));
        return Expect(";");
    }
    // A parameter reference: "<name>" or "(name)".
    std::string kReference;
    // "<name>" can only be a reference, but "(" may also open an expression such as "(1 + 2)". So
    // three tokens are examined, and "(true)" and "(false)" are left to the literal parser.
    if (Is("<") || (Is("(") && Peek(1).uiKind == Token::IDENT && Is(")", 2) && Peek(1).kText != "true" &&
                    Peek(1).kText != "false"))
    {
        const bool bAngle = Next().kText == "<";
        if (Peek().uiKind != Token::IDENT)
            return Error("expected a parameter name" + Near());
        kReference = Next().kText;
        if (!Expect(bAngle ? ">" : ")"))
            return false;
    }
    else if ((kInfo.uiValue == I::VALUE_TEXTURE || kInfo.uiValue == I::VALUE_SAMPLER) &&
             Peek().uiKind == Token::IDENT && Peek().kText != "NULL")
        kReference = Next().kText;

    if (!kReference.empty())
    {
        // Looked up during parsing, so the parameter has to be declared above this state. The type
        // checks below turn a mismatch into an error here instead of when the effect is used.
        const GpuEffectParam* pParam = m_kModel.FindParameter(kReference);
        if (!pParam)
            return Error("unknown parameter '" + kReference + "' in state '" + kInfo.pcName + "'");
        const bool bTexture = pParam->uiType >= GpuEffectType::TEXTURE && pParam->uiType <= GpuEffectType::TEXTURECUBE;
        const bool bSampler = pParam->uiType >= GpuEffectType::SAMPLER && pParam->uiType <= GpuEffectType::SAMPLERCUBE;
        if (kInfo.uiValue == I::VALUE_TEXTURE && !bTexture)
            return Error("'" + kReference + "' is not a texture");
        if (kInfo.uiValue == I::VALUE_SAMPLER)
        {
            if (!bSampler || pParam->kSamplerBlocks.empty())
                return Error("'" + kReference + "' is not a sampler with sampler_state");
            // "Sampler[n] = (s)": the sampler's states and texture on sampler n.
            for (const GpuEffectState& kInner :
                 m_kModel.SamplerBlocks()[pParam->kSamplerBlocks[0]].kStates)
            {
                GpuEffectState kCopy = kInner;
                // The index stored in the block was the placeholder 0. "Sampler[3] = (s)" puts 3
                // into each copy, while the block in the model stays unchanged for other uses.
                kCopy.uiIndex = uiIndex;
                // Inside a block the texture entry has its own kind. In a pass it has to look like
                // a plain texture assignment to sampler uiIndex.
                if (kCopy.uiKind == GpuEffectState::KIND_SAMPLER_TEXTURE)
                    kCopy.uiKind = GpuEffectState::KIND_TEXTURE;
                kOut.push_back(std::move(kCopy));
            }
            return Expect(";");
        }
        if (kInfo.uiValue != I::VALUE_TEXTURE && (!pParam->IsNumeric() || pParam->uiClass == GpuEffectClass::STRUCT))
            return Error("'" + kReference + "' cannot set state '" + std::string(kInfo.pcName) + "'");
        // The state keeps the name and its kWords stays empty, which is how a reference differs
        // from a literal value.
        kState.kParameter = kReference;
        kOut.push_back(std::move(kState));
        return Expect(";");
    }
    if (kInfo.uiValue == I::VALUE_TEXTURE)
    {
        if (!Accept("NULL"))
            return Error(std::string("state '") + kInfo.pcName + "' takes a texture parameter");
        // NULL is stored as a texture state without a parameter name.
        kOut.push_back(std::move(kState));
        return Expect(";");
    }
    if (kInfo.uiValue == I::VALUE_SAMPLER)
        return Error(std::string("state '") + kInfo.pcName + "' takes a sampler parameter");
    if (!ParseStateLiteral(kInfo, kState))
        return false;
    kOut.push_back(std::move(kState));
    return Expect(";");
}
} // namespace

// Clears kErrors and runs a new Parser. Results are written as parsing goes on, so after a failure
// kModel and kHlsl may hold a part of the effect and should not be used. Parameters, shaders and
// functions are appended to what is there, so pass fresh objects.
bool GpuEffectParse(const std::string& kText, const GpuEffectSourceMap& kMap, GpuEffectModel& kModel,
                    GpuEffectHlsl& kHlsl, std::string& kErrors)
{
    kErrors.clear();
    Parser kParser(kText, kMap, kModel, kHlsl, kErrors);
    return kParser.Run();
}

// Compiles one shader of a parsed effect. Without arguments the function itself is the entry
// point. With arguments a small wrapper function is added that passes them on as constants, and
// the wrapper is compiled in its place.
bool GpuEffectCompileShader(const GpuEffectHlsl& kHlsl, GpuEffectShader& kShader, std::string& kErrors)
{
    kErrors.clear();
    // Cleared first, so a failure leaves no bytecode from an earlier call behind.
    kShader.kCode.clear();
    const GpuEffectHlsl::Function* pFunction = nullptr;
    // The first function of the name is used. If a prototype and a definition were both recorded,
    // the one that stands first in the source supplies the signature.
    for (const GpuEffectHlsl::Function& k : kHlsl.kFunctions)
        if (k.kName == kShader.kEntry)
        {
            pFunction = &k;
            break;
        }
    if (!pFunction)
    {
        kErrors = "entry point '" + kShader.kEntry + "' not found";
        return false;
    }
    std::string kSource = kHlsl.kBody;
    std::string kEntry = kShader.kEntry;
    if (!kShader.kArguments.empty())
    {
        // Literal arguments bind to the uniform parameters in order (to the
        // first parameters when none is marked uniform); a wrapper entry
        // takes the others.
        std::vector<bool> kBound(pFunction->kParams.size(), false);
        // Counts the arguments not yet placed. Uniform parameters left over once it reaches 0 stay
        // unbound and become parameters of the wrapper.
        size_t uArgs = kShader.kArguments.size();
        bool bAnyUniform = false;
        for (const auto& kParam : pFunction->kParams)
            bAnyUniform = bAnyUniform || kParam.bUniform;
        for (size_t u = 0; u < pFunction->kParams.size() && uArgs > 0; ++u)
            if (!bAnyUniform || pFunction->kParams[u].bUniform)
            {
                kBound[u] = true;
                --uArgs;
            }
        // Arguments left after all eligible parameters are taken have nowhere to go. This stops
        // before the wrapper is built.
        if (uArgs > 0)
        {
            kErrors = "too many arguments for " + kShader.kEntry;
            return false;
        }
        // For "float4 main(float2 uv : TEXCOORD0, uniform int n) : COLOR" compiled with argument
        // 3, the wrapper effect_entry_main takes "float2 uv : TEXCOORD0", has the semantic COLOR,
        // and its body is "return main(uv, (3));".
        kEntry = "effect_entry_" + kShader.kEntry;
        std::string kParams;
        std::string kCall;
        size_t uArg = 0;
        for (size_t u = 0; u < pFunction->kParams.size(); ++u)
        {
            if (!kCall.empty())
                kCall += ", ";
            // The call lists every parameter in its original order, while a bound one is left out
            // of the wrapper's own list. uArg advances with the bound parameters, so arguments
            // keep their order.
            if (kBound[u])
            {
                // Parentheses keep the argument text together as one expression within the call.
                kCall += "(" + kShader.kArguments[uArg++] + ")";
                continue;
            }
            if (!kParams.empty())
                kParams += ", ";
            // The full text, with type and semantic, goes into the wrapper's declaration; the call
            // needs just the name.
            kParams += pFunction->kParams[u].kText;
            kCall += pFunction->kParams[u].kName;
        }
        // A void function passes its results through out parameters, so the wrapper must call it
        // without "return".
        const bool bVoid = pFunction->kReturn.find("void") != std::string::npos;
        // Added after the whole body, so the function it calls is already declared, and lines in
        // compiler messages for the original source do not shift.
        kSource += "\n" + pFunction->kReturn + " " + kEntry + "(" + kParams + ")" +
                   (pFunction->kReturnSemantic.empty() ? "" : " : " + pFunction->kReturnSemantic) + "\n{\n    " +
                   (bVoid ? "" : "return ") + kShader.kEntry + "(" + kCall + ");\n}\n";
    }
    // Compiled into a local buffer and moved over on success, so kShader.kCode stays empty when
    // the compiler reports an error.
    std::vector<uint8_t> kCode;
    if (!HlslCompile(kSource.data(), kSource.size(), kEntry.c_str(), kShader.kProfile.c_str(), kCode, kErrors))
        return false;
    kShader.kCode = std::move(kCode);
    return true;
}
