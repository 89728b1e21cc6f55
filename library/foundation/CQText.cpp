/*
 * Turns marked-up wide text into a list of styled runs that fit a width. LayoutRange walks the
 * text from front to back: tags change a TLayoutState and may push what they replace onto a stack,
 * while the text between tags goes to PlaceStretch, which measures it, wraps it and appends runs
 * and line breaks. The runs hold pointers into the stored text instead of copies, so a method that
 * changes that text must clear or rebase them. Fonts, colour and width are read at layout time;
 * with auto layout off, Layout has to be called before a change shows in the runs.
 */
#include "library/foundation/CQText.h"

#include <cstring>

#include "library/foundation/CQFontService.h"
#include "library/foundation/CQFormat.h"
#include "library/foundation/CQTexts.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/CQVectorVariants.h"

// May be null: the interface scale then counts as 1, fonts are measured unscaled and no colour
// name is found.
CQFontService* g_pFontService = nullptr;

namespace
{
// Bold, Italic, Normal, Color and Link save state for a closing tag; Tab, Break and Paragraph do
// not.
enum class ETag
{
    None,
    Bold,
    Italic,
    Normal,
    Color,
    Tab,
    Break,
    Paragraph,
    Link,
    Close,
};

struct TTagWord
{
    const char* m_pszWord;
    ETag m_eTag;
};

// Words must be lower case, since ParseTag folds the text but not the table. Their order is free
// even where one begins another, as "b" does "br", because a match followed by a further letter is
// rejected.
const TTagWord s_aTagWords[] = {
    {"b", ETag::Bold},     {"i", ETag::Italic}, {"normal", ETag::Normal},   {"color", ETag::Color},
    {"tab", ETag::Tab},    {"nl", ETag::Break}, {"br", ETag::Break},        {"p", ETag::Paragraph},
    {"link", ETag::Link},
};

struct TTag
{
    ETag m_eTag = ETag::None;
    const char16_t* m_pValue = nullptr;  // after the tag word
    const char16_t* m_pClose = nullptr;  // the '>'
};

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + (u'a' - u'A')) : c;
}

const char16_t* FindClose(const char16_t* p, const char16_t* pEnd)
{
    for (; p < pEnd; ++p)
        if (*p == u'>')
            return p;
    return nullptr;
}

// pStart points at a '<'. False when it starts no known tag.
bool ParseTag(const char16_t* pStart, const char16_t* pEnd, TTag& tag)
{
    const char16_t* p = pStart + 1;
    while (p < pEnd && IsBlank(*p))
        ++p;
    // What follows the slash is not compared with the table, so "</b>" and "</x>" give the same
    // result.
    if (p < pEnd && *p == u'/')
    {
        tag.m_pClose = FindClose(p, pEnd);
        tag.m_eTag = ETag::Close;
        tag.m_pValue = p + 1;
        return tag.m_pClose != nullptr;
    }
    for (const TTagWord& word : s_aTagWords)
    {
        size_t uLength = strlen(word.m_pszWord);
        if (static_cast<size_t>(pEnd - p) < uLength)
            continue;
        size_t i = 0;
        while (i < uLength && FoldAscii(p[i]) == static_cast<char16_t>(word.m_pszWord[i]))
            ++i;
        // Just a letter prolongs the word: "<br>" fails at "b" and matches later at "br", while
        // "<tab5>" is a tab tag whose value starts at the 5.
        if (i < uLength || (p + uLength < pEnd && IsAsciiLetter(p[uLength])))
            continue;
        tag.m_eTag = word.m_eTag;
        tag.m_pValue = p + uLength;
        tag.m_pClose = FindClose(tag.m_pValue, pEnd);
        // A known word without a '>' after it is refused, so its '<' ends up as ordinary text. The
        // tag is partly filled by then; callers may read it after true and not after false.
        return tag.m_pClose != nullptr;
    }
    return false;
}

void ColorFromBytes(const int* piBytes, float* pfColor)
{
    for (int i = 0; i < 4; ++i)
        pfColor[i] = static_cast<float>(piBytes[i]) / 255.0f;
}

// Truncates instead of rounding: 0.5 becomes 127. The negated comparison also sends NaN to 0,
// which keeps it away from the integer cast.
int ComponentToByte(float f)
{
    float fScaled = f * 255.0f;
    if (!(fScaled > 0.0f))
        return 0;
    if (fScaled >= 255.0f)
        return 255;
    return static_cast<int>(fScaled);
}

// The value of a colour tag, [p, pEnd). Unreadable values give transparent black.
void ParseColorValue(const char16_t* p, const char16_t* pEnd, float* pfColor)
{
    // Alpha starts at 255, so "255,128,0" is opaque and a fourth number replaces it.
    int aiBytes[4] = {0, 0, 0, 255};
    // A lower-case first letter selects the lookup by name; anything else is read as numbers.
    if (p < pEnd && *p >= u'a' && *p <= u'z')
    {
        bool bFound = false;
        CQVarObject* pTable = g_pFontService ? g_pFontService->GetColorTable() : nullptr;
        if (pTable)
        {
            // The first call has no buffer and gives the length in bytes; the vector holds one
            // zero byte more, which ends the name for the lookup.
            size_t uNeeded = Utf16ToUtf8(p, static_cast<size_t>(pEnd - p), nullptr, 0);
            std::vector<char, CQSTLAllocator<char>> name(uNeeded + 1, 0);
            Utf16ToUtf8(p, static_cast<size_t>(pEnd - p), name.data(), uNeeded);
            colora value;
            if (pTable->GetVarByPath(name.data(), value, '.'))
            {
                // Named colours pass through bytes too, so they land on the same steps of 1/255 as
                // typed numbers: 0.5 comes out as 127/255, about 0.498.
                for (int i = 0; i < 4; ++i)
                    aiBytes[i] = ComponentToByte(value.m_afValues[i]);
                bFound = true;
            }
        }
        if (!bFound)
            aiBytes[0] = aiBytes[1] = aiBytes[2] = aiBytes[3] = 0;
        ColorFromBytes(aiBytes, pfColor);
        return;
    }
    int iCount = 0;
    while (iCount < 4)
    {
        // Whatever is not a digit separates numbers, so commas, blanks and signs are all passed
        // over.
        while (p < pEnd && !IsDigit(*p))
            ++p;
        if (p >= pEnd)
            break;
        int iValue = 0;
        // Once above 255 the value stops growing, at 2559 at the latest, so a long digit run
        // cannot overflow; the clamp below brings it to 255.
        for (; p < pEnd && IsDigit(*p); ++p)
            iValue = iValue > 255 ? iValue : iValue * 10 + (*p - u'0');
        aiBytes[iCount++] = iValue > 255 ? 255 : iValue;
    }
    if (iCount < 3)
        aiBytes[0] = aiBytes[1] = aiBytes[2] = aiBytes[3] = 0;
    ColorFromBytes(aiBytes, pfColor);
}

int ParseTabValue(const char16_t* p, const char16_t* pEnd)
{
    if (p < pEnd && *p == u'=')
        ++p;
    while (p < pEnd && IsBlank(*p))
        ++p;
    int iValue = 0;
    // Digits beyond the ninth significant one are dropped: the largest result is 999999999, which
    // still fits an int.
    for (; p < pEnd && IsDigit(*p); ++p)
        if (iValue < 100000000)
            iValue = iValue * 10 + (*p - u'0');
    return iValue;
}

// Rounds halves away from zero, 2.5 to 3 and -2.5 to -3. NaN gives 0 and huge values are cut to
// two thousand million either way, because casting them to int would be undefined.
int RoundToInt(float f)
{
    if (!(f == f))
        return 0;
    if (f >= 2.0e9f)
        return 2000000000;
    if (f <= -2.0e9f)
        return -2000000000;
    double d = f;
    int i = static_cast<int>(d);
    double dFrac = d - i;
    if (dFrac >= 0.5)
        ++i;
    else if (dFrac <= -0.5)
        --i;
    return i;
}

// Gives null without a font set or a matching font; callers then treat the text as having no
// width.
CQFont* MeasuringFont(CQFontSet* pFonts, bool bBold, bool bItalic)
{
    if (!pFonts)
        return nullptr;
    CQFont* pFont = pFonts->GetFont(bBold, bItalic);
    if (pFont && g_pFontService)
        pFont = g_pFontService->ScaleFont(pFont);
    return pFont;
}

float InterfaceScale()
{
    return g_pFontService ? g_pFontService->GetScale() : 1.0f;
}

// Ideographs are written without blanks, so FitCharacters may break a line after one. Kana lie
// outside these ranges and get no such break.
bool IsIdeograph(char16_t c)
{
    return (c >= 0x4E00 && c <= 0x9FA5) || (c >= 0xF900 && c <= 0xFA2D);
}

// Punctuation that must not begin a line.
bool IsNoBreakBefore(char16_t c)
{
    switch (c)
    {
    case 0x2026: case 0x2027: case 0x22EF: case 0x3001: case 0x3002: case 0x300D:
    case 0xFF01: case 0xFF0C: case 0xFF1A: case 0xFF1B: case 0xFF1F:
        return true;
    default:
        return false;
    }
}

// What a tag saved, restored by the closing tag.
struct TSavedState
{
    // Tells which fields below count: both style flags for Bold, Italic and Normal, the colour for
    // Color, the link for Link. The others are just placeholders.
    ETag m_eTag;
    bool m_bBold;
    bool m_bItalic;
    float m_afColor[4];
    CQStringW m_strLink;
};

// The running style and pen position of one layout pass. Tags change the style fields directly,
// and NewRun copies them into the run, so a later tag does not affect runs already made.
struct TLayoutState
{
    CQFontSet* m_pFonts;
    int m_iWidth;
    uint32_t m_uSequence;
    TTextRunVector* m_pRuns;
    bool m_bBold = false;
    bool m_bItalic = false;
    float m_afColor[4];
    CQStringW m_strLink;
    int m_iX = 0;
    // A tab tag makes no run; it waits here until the next stretch of text, even across a line
    // break.
    bool m_bTabPending = false;
    int m_iTab = 0;

    // The reference returned is good until the next run is appended, as the vector may then move
    // its elements.
    TextRun& NewRun(const char16_t* pText, int iCount, int iWidth, int iTab)
    {
        m_pRuns->emplace_back();
        TextRun& run = m_pRuns->back();
        run.m_uSequence = m_uSequence++;
        run.m_pText = pText;
        run.m_iCount = iCount;
        run.m_iTabPos = iTab;
        memcpy(run.m_afColor, m_afColor, sizeof(m_afColor));
        run.m_bBold = m_bBold;
        run.m_bItalic = m_bItalic;
        run.m_iWidth = iWidth;
        run.m_strLink = m_strLink;
        return run;
    }

    void LineBreak(const char16_t* pAt)
    {
        TextRun& run = NewRun(pAt, 0, 0, 0);
        run.m_bLineBreak = true;
        m_iX = 0;
    }

    // True when the current line holds nothing yet.
    bool LineIsEmpty() const
    {
        // Position 0 alone is no proof: a tab to 0 after some text leads back there, so the last
        // run has to be a line break as well.
        return m_iX == 0 && (m_pRuns->empty() || m_pRuns->back().m_bLineBreak);
    }

    // Places text of one style. With characters 10 wide and a width of 25, "ab cd" becomes the run
    // "ab " (width 30, its blank overhanging), a line break and the run "cd".
    void PlaceStretch(const char16_t* p, int n)
    {
        int iTab = 0;
        if (m_bTabPending)
        {
            // The tab sets the position outright, so it can also move back to the left.
            iTab = m_iTab;
            m_iX = m_iTab;
            m_bTabPending = false;
        }
        int iWhole = CQText::MeasureWidth(m_pFonts, m_bBold, m_bItalic, p, n);
        if (iWhole <= m_iWidth - m_iX)
        {
            NewRun(p, n, iWhole, iTab);
            m_iX += iWhole;
            return;
        }
        while (n > 0)
        {
            int iFit = 0;
            int iBreak = 0;
            CQText::FitCharacters(m_pFonts, m_bBold, m_bItalic, p, n, m_iWidth - m_iX, iFit, iBreak);
            int iLength = iBreak;
            // No break opportunity fits in the rest of the line, so the text moves to a fresh one
            // and is measured again with the full width. The tab position is dropped, as it
            // belonged to the line left behind.
            if (iLength == 0)
            {
                // A line that already starts here needs no second break (that
                // would leave an empty line before a word wider than the line).
                if (!LineIsEmpty())
                    LineBreak(p);
                m_iX = 0;
                iTab = 0;
                CQText::FitCharacters(m_pFonts, m_bBold, m_bItalic, p, n, m_iWidth, iFit, iBreak);
                // A word wider than the whole line is cut where it stops fitting. At least one
                // character is taken even if none fits, otherwise the loop would never end.
                iLength = iBreak > 0 ? iBreak : (iFit > 0 ? iFit : 1);
            }
            int iRunWidth = CQText::MeasureWidth(m_pFonts, m_bBold, m_bItalic, p, iLength);
            NewRun(p, iLength, iRunWidth, iTab);
            // The tab belongs to the first run alone; the following ones continue from m_iX.
            iTab = 0;
            m_iX += iRunWidth;
            p += iLength;
            n -= iLength;
        }
    }
};
}

int CQText::MeasureWidth(CQFontSet* pFonts, bool bBold, bool bItalic, const char16_t* pText, int iCount)
{
    CQFont* pFont = MeasuringFont(pFonts, bBold, bItalic);
    if (!pFont || iCount <= 0)
        return 0;
    return RoundToInt(pFont->MeasureText(pText, iCount) * InterfaceScale());
}

int CQText::TagLengthAt(const char16_t* p, const char16_t* pEnd)
{
    TTag tag;
    if (!p || p >= pEnd || *p != u'<' || !ParseTag(p, pEnd, tag))
        return 0;
    // For "<b>x" the '>' is 2 characters from the start, so the length is 3.
    return static_cast<int>(tag.m_pClose - p) + 1;
}

void CQText::FitCharacters(CQFontSet* pFonts, bool bBold, bool bItalic, const char16_t* pText, int iCount, int iRoom,
                           int& iFit, int& iBreak)
{
    iFit = iCount;
    iBreak = 0;
    CQFont* pFont = MeasuringFont(pFonts, bBold, bItalic);
    float fScale = InterfaceScale();
    int iCharWidth = pFont ? RoundToInt(pFont->GetCharWidth() * fScale) : 0;
    for (int i = 1; i <= iCount; ++i)
    {
        // Measures the whole prefix anew, with the scaling and rounding of MeasureWidth, so both
        // agree on what fits and rounding errors do not add up over the characters.
        int iPrefix = pFont ? RoundToInt(pFont->MeasureText(pText, i) * fScale) : 0;
        if (iPrefix > iRoom)
        {
            iFit = i - 1;
            return;
        }
        if (i >= iCount)
            break;
        char16_t c = pText[i];
        // The character tested is the one after the measured prefix. A blank may hang over the
        // edge, so iBreak can be iFit + 1: with characters 10 wide and room 25, "ab cd" gives iFit
        // 2 and iBreak 3. An ideograph must fit itself, judged by the font's general character
        // width.
        bool bBreak = c == u' ' || c == u'\t' || c == 0x3000 || (IsIdeograph(c) && iPrefix + iCharWidth <= iRoom);
        // Breaking here would put the punctuation at the start of the next line, so an earlier
        // opportunity stays in force.
        if (bBreak && i + 1 < iCount && IsNoBreakBefore(pText[i + 1]))
            bBreak = false;
        if (bBreak)
            iBreak = i + 1;
    }
    // Reached when the loop finds no prefix too wide: the end of the text then counts as the
    // break.
    iBreak = iCount;
}

void CQText::LayoutRange(const char16_t* pText, int iLength, uint32_t uFirstSequence, TTextRunVector& runs) const
{
    TLayoutState state;
    state.m_pFonts = m_pFonts;
    state.m_iWidth = m_iWidth;
    state.m_uSequence = uFirstSequence;
    state.m_pRuns = &runs;
    state.m_bBold = m_pFonts ? m_pFonts->IsBold() : false;
    state.m_bItalic = m_pFonts ? m_pFonts->IsItalic() : false;
    memcpy(state.m_afColor, m_afColor, sizeof(m_afColor));

    std::vector<TSavedState, CQSTLAllocator<TSavedState>> stack;
    const char16_t* pEnd = pText + iLength;
    // Beyond the last '>' no '<' can start a tag.
    const char16_t* pLastClose = nullptr;
    for (const char16_t* p = pText; p < pEnd; ++p)
        if (*p == u'>')
            pLastClose = p;

    const char16_t* p = pText;
    while (p < pEnd)
    {
        TTag tag;
        if (*p == u'<' && p < pLastClose && ParseTag(p, pEnd, tag))
        {
            const char16_t* pValue = tag.m_pValue;
            switch (tag.m_eTag)
            {
            case ETag::Bold:
                stack.push_back({ETag::Bold, state.m_bBold, state.m_bItalic, {}, {}});
                state.m_bBold = true;
                break;
            case ETag::Italic:
                stack.push_back({ETag::Italic, state.m_bBold, state.m_bItalic, {}, {}});
                state.m_bItalic = true;
                break;
            case ETag::Normal:
                stack.push_back({ETag::Normal, state.m_bBold, state.m_bItalic, {}, {}});
                state.m_bBold = false;
                state.m_bItalic = false;
                break;
            case ETag::Color:
            {
                TSavedState saved{ETag::Color, false, false, {}, {}};
                memcpy(saved.m_afColor, state.m_afColor, sizeof(saved.m_afColor));
                stack.push_back(saved);
                // Skips one separator, so "<color=red>" and "<color red>" both pass on "red".
                if (pValue < tag.m_pClose && (*pValue == u'=' || IsBlank(*pValue)))
                    ++pValue;
                ParseColorValue(pValue, tag.m_pClose, state.m_afColor);
                break;
            }
            case ETag::Tab:
                state.m_bTabPending = true;
                state.m_iTab = ParseTabValue(pValue, tag.m_pClose);
                break;
            case ETag::Break:
                state.LineBreak(p);
                break;
            case ETag::Paragraph:
            case ETag::None:
                break;
            case ETag::Link:
            {
                stack.push_back({ETag::Link, false, false, {}, state.m_strLink});
                // The target is everything after the first '=', further ones included:
                // "<link=a=b>" links to "a=b". Without '=' the link becomes empty.
                const char16_t* pEquals = pValue;
                while (pEquals < tag.m_pClose && *pEquals != u'=')
                    ++pEquals;
                state.m_strLink = pEquals < tag.m_pClose
                                      ? CQStringW::FromBuffer(pEquals + 1, static_cast<int>(tag.m_pClose - pEquals - 1))
                                      : CQStringW();
                break;
            }
            case ETag::Close:
                // A closing tag with nothing open is swallowed without effect. As tab, break and
                // paragraph tags push nothing, "</p>" inside bold text ends the bold.
                if (!stack.empty())
                {
                    const TSavedState& saved = stack.back();
                    switch (saved.m_eTag)
                    {
                    case ETag::Bold:
                        state.m_bBold = saved.m_bBold;
                        break;
                    case ETag::Italic:
                        state.m_bItalic = saved.m_bItalic;
                        break;
                    case ETag::Normal:
                        state.m_bBold = saved.m_bBold;
                        state.m_bItalic = saved.m_bItalic;
                        break;
                    case ETag::Color:
                        memcpy(state.m_afColor, saved.m_afColor, sizeof(saved.m_afColor));
                        break;
                    case ETag::Link:
                        state.m_strLink = saved.m_strLink;
                        break;
                    default:
                        break;
                    }
                    stack.pop_back();
                }
                break;
            }
            p = tag.m_pClose + 1;
            continue;
        }
        // Text up to the next tag.
        const char16_t* pStretchEnd = p + 1;
        // Starts one past p, since p itself is known not to begin a tag. This keeps a stray '<' as
        // text and makes the outer loop advance.
        while (pStretchEnd < pEnd)
        {
            TTag next;
            if (*pStretchEnd == u'<' && pStretchEnd < pLastClose && ParseTag(pStretchEnd, pEnd, next))
                break;
            ++pStretchEnd;
        }
        state.PlaceStretch(p, static_cast<int>(pStretchEnd - p));
        p = pStretchEnd;
    }
}

void CQText::Layout()
{
    m_Runs.clear();
    LayoutRange(m_strText.GetText(), m_strText.GetLength(), 1, m_Runs);
}

void CQText::SetTextById(const char* pszName, int iWidth)
{
    CQStringW text;
    if (g_Texts)
        g_Texts->GetText(text, pszName, 0);
    m_Runs.clear();   // they point into the text replaced below
    if (!text.IsEmpty())
    {
        m_strText = text;
        m_strSourceName = pszName;
    }
    else
    {
        m_strText = CQStringW::FromUtf8(pszName);
    }
    m_iWidth = iWidth;
    if (m_bAutoLayout)
        Layout();
}

void CQText::SetText(const CQStringW& text, int iWidth)
{
    // The runs point into the old text, which the assignment may free: they
    // go with it and come back at the next layout.
    m_Runs.clear();
    m_strText = text;
    m_iWidth = iWidth;
    if (m_bAutoLayout)
        Layout();
}

void CQText::AppendText(const CQStringW& text, int iWidth)
{
    m_iWidth = iWidth;
    if (!m_bAutoLayout)
        return;
    // Numbering goes on after the highest existing number, so sequence numbers stay unique across
    // appended parts.
    uint32_t uLast = 0;
    for (const TextRun& run : m_Runs)
        uLast = run.m_uSequence > uLast ? run.m_uSequence : uLast;
    // Keep the appended text alive while its runs are rebased.
    CQStringW appended(text);
    const char16_t* pAppended = appended.GetText();
    // A separate vector makes the appended text start on what LineIsEmpty takes for an empty line,
    // whatever the last existing run is.
    TTextRunVector newRuns;
    LayoutRange(pAppended, appended.GetLength(), uLast + 1, newRuns);

    // Appending may move the stored text: runs keep offsets across it.
    const char16_t* pOld = m_strText.GetText();
    int iOldLength = m_strText.GetLength();
    std::vector<ptrdiff_t, CQSTLAllocator<ptrdiff_t>> offsets;
    offsets.reserve(m_Runs.size());
    for (const TextRun& run : m_Runs)
        offsets.push_back(run.m_pText - pOld);
    m_strText.AppendString(appended);
    const char16_t* pNew = m_strText.GetText();
    for (size_t i = 0; i < m_Runs.size(); ++i)
        m_Runs[i].m_pText = pNew + offsets[i];
    for (TextRun& run : newRuns)
    {
        // Moves the pointer from the temporary copy to the joined text: with 5 old characters, a
        // run at offset 2 of the appended text now starts at character 7.
        run.m_pText = pNew + iOldLength + (run.m_pText - pAppended);
        m_Runs.push_back(run);
    }
}

// Existing runs keep the widths measured with the former fonts until the next layout.
void CQText::SetFonts(CQFontSet* pFonts)
{
    m_pFonts = pFonts;
}

// Sets the colour a layout starts with; runs already made keep the one they copied.
void CQText::SetColor(float fRed, float fGreen, float fBlue, float fAlpha)
{
    m_afColor[0] = fRed;
    m_afColor[1] = fGreen;
    m_afColor[2] = fBlue;
    m_afColor[3] = fAlpha;
}

void CQText::SetFontSelectors(int iFirst, int iSecond)
{
    if (iFirst != 0)
        m_iFontSelector1 = iFirst;
    if (iSecond != 0)
        m_iFontSelector2 = iSecond;
}

QCLASS_REGISTER(CQText, CQObject)
