/*
 * Turns UTF-16 text into sprite draws by rasterizing glyphs on first use and packing them into
 * alpha pages kept in system memory. DrawText decodes the text, has Layout split it into measured
 * lines, then draws each glyph from its page's texture. Measuring already goes through Glyph,
 * which fills the glyph cache and the pages without touching the device; Upload copies a changed
 * page to its texture just before a draw needs it. Because the pages outlive the textures,
 * OnLostDevice can release every texture and OnResetDevice can rebuild them without rasterizing
 * again.
 */
#include "platform/font/GpuFont.h"

#include <algorithm>
#include <cstring>

#include "platform/font/GpuSprite.h"
#include "platform/font/OSFontFace.h"
#include "platform/gpu/GpuDevice.h"
#include "platform/gpu/GpuResource.h"

namespace
{
std::string Utf8OfFace(const char16_t* psz)
{
    std::string s;
    for (; psz && *psz; ++psz) {
        uint32_t c = *psz;
        if (c < 0x80) {
            s.push_back(char(c));
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: 0xE9 becomes 0xC3 0xA9.
            s.push_back(char(0xC0 | (c >> 6)));
            s.push_back(char(0x80 | (c & 0x3F)));
        } else {
            // Three bytes carry 4, 6 and 6 bits: 0x20AC becomes 0xE2 0x82 0xAC.
            s.push_back(char(0xE0 | (c >> 12)));
            s.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            s.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return s;
}

// Code points of UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::vector<uint32_t> CodePoints(const char16_t* pszText, int32_t iCount)
{
    std::vector<uint32_t> kOut;
    if (!pszText)
        return kOut;
    size_t uLength = 0;
    // A negative count reads up to the terminator. Otherwise exactly iCount units are read, zeros
    // included, so the caller must own that many.
    if (iCount < 0)
        while (pszText[uLength])
            ++uLength;
    else
        uLength = size_t(iCount);
    for (size_t i = 0; i < uLength; ++i) {
        uint32_t c = pszText[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < uLength && pszText[i + 1] >= 0xDC00 && pszText[i + 1] < 0xE000) {
            // Each half carries 10 bits above 0x10000: 0xD83D 0xDE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. The extra increment skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (pszText[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        kOut.push_back(c);
    }
    return kOut;
}

constexpr int32_t MAX_PIXEL_HEIGHT = 2048;

bool IsSpace(uint32_t c)
{
    return c == ' ' || c == '\t';
}
}

std::unique_ptr<GpuFont> GpuFont::Create(GpuDevice* pDevice, int32_t iHeight, uint32_t uiWeight, bool bItalic,
                                         const char16_t* pszFace)
{
    const std::string strFace = Utf8OfFace(pszFace);
    // Weight is reduced to two states here, and the metrics later report the state chosen, not the
    // number asked for.
    const bool bBold = uiWeight >= 600;
    // Sizes beyond any screen are cut, so that the scaling below cannot overflow.
    iHeight = std::clamp(iHeight, -MAX_PIXEL_HEIGHT, MAX_PIXEL_HEIGHT);
    // A negative height is the em size itself; a positive one is a cell height, first tried as an
    // em and corrected below. Zero falls back to an em of 12.
    int32_t iEm = iHeight < 0 ? -iHeight : iHeight;
    if (iEm == 0)
        iEm = 12;
    std::unique_ptr<OSFontFace> spFace = OSFontFace::Open(strFace.c_str(), iEm, bBold, bItalic);
    // For example, a requested cell of 20 whose face opens 24 high is reopened with em 20 * 20 /
    // 24 = 16. If the second open fails, the first face stays in use.
    if (spFace && iHeight > 0 && spFace->GetHeight() > 0 && spFace->GetHeight() != iHeight) {
        // A cell height: scale the em so that ascent plus descent fits it.
        const int32_t iScaled = std::max(1, iEm * iHeight / spFace->GetHeight());
        if (auto spScaled = OSFontFace::Open(strFace.c_str(), iScaled, bBold, bItalic))
            spFace = std::move(spScaled);
    }
    // A font exists only with a face, which is why the other methods use m_spFace without a null
    // check.
    if (!spFace)
        return nullptr;
    std::unique_ptr<GpuFont> spFont(new GpuFont);
    spFont->m_pDevice = pDevice;
    spFont->m_kMetrics.m_iAscent = spFace->GetAscent();
    spFont->m_kMetrics.m_iDescent = spFace->GetDescent();
    spFont->m_kMetrics.m_iHeight = spFace->GetHeight();
    spFont->m_kMetrics.m_iWeight = int32_t(bBold ? GPU_FW_BOLD : GPU_FW_NORMAL);
    spFont->m_kMetrics.m_bItalic = bItalic;
    spFont->m_spFace = std::move(spFace);
    return spFont;
}

GpuFont::~GpuFont()
{
    OnLostDevice();
}

const char* GpuFont::GetFamilyName() const
{
    return m_spFace->GetFamilyName();
}

const uint8_t* GpuFont::GetPageAlpha(uint32_t uiPage) const
{
    return uiPage < m_kPages.size() ? m_kPages[uiPage].m_kAlpha.data() : nullptr;
}

// Null until the page's first successful upload and again after a device loss. No reference is
// added for the caller.
GpuTexture* GpuFont::GetPageTexture(uint32_t uiPage) const
{
    return uiPage < m_kPages.size() ? m_kPages[uiPage].m_pTexture : nullptr;
}

// Looks the glyph up or rasterizes it once. A failed render is cached too, as the default entry,
// so it is not attempted again on every draw.
const GpuFont::TGlyph& GpuFont::Glyph(uint32_t uiCodePoint)
{
    auto it = m_kGlyphs.find(uiCodePoint);
    if (it != m_kGlyphs.end())
        return it->second;
    TGlyph kGlyph;
    OSGlyphImage kImage;
    if (m_spFace->RenderGlyph(uiCodePoint, kImage)) {
        kGlyph.m_iAdvance = kImage.m_iAdvance;
        kGlyph.m_iLeft = kImage.m_iLeft;
        kGlyph.m_iTop = kImage.m_iTop;
        kGlyph.m_iWidth = kImage.m_iWidth;
        kGlyph.m_iHeight = kImage.m_iHeight;
        // A glyph larger than a page is measured but not drawn.
        if (kGlyph.m_iWidth > 0 && kGlyph.m_iHeight > 0 && !Place(kGlyph, kImage.m_kAlpha.data()))
            kGlyph.m_iWidth = kGlyph.m_iHeight = 0;
    }
    return m_kGlyphs.emplace(uiCodePoint, kGlyph).first->second;
}

// Shelf packing with a one-pixel gap, so that filtering never bleeds.
bool GpuFont::Place(TGlyph& kGlyph, const uint8_t* pucAlpha)
{
    // The gap lies to the right and below, so the largest glyph that fits is PAGE_SIZE - 1 on a
    // side.
    const int32_t iW = kGlyph.m_iWidth + 1, iH = kGlyph.m_iHeight + 1;
    if (iW > int32_t(PAGE_SIZE) || iH > int32_t(PAGE_SIZE))
        return false;
    if (m_kPages.empty())
        m_kPages.emplace_back().m_kAlpha.assign(PAGE_SIZE * PAGE_SIZE, 0);
    TPage* pPage = &m_kPages.back();
    // The row is full, so a new shelf starts below the tallest cell of the current one. This must
    // precede the height test, which has to see the new shelf's position.
    if (pPage->m_iCursorX + iW > int32_t(PAGE_SIZE)) {
        pPage->m_iShelfY += pPage->m_iShelfHeight;
        pPage->m_iShelfHeight = 0;
        pPage->m_iCursorX = 0;
    }
    // Only the last page takes new glyphs; space left on earlier pages is not revisited.
    if (pPage->m_iShelfY + iH > int32_t(PAGE_SIZE)) {
        m_kPages.emplace_back().m_kAlpha.assign(PAGE_SIZE * PAGE_SIZE, 0);
        pPage = &m_kPages.back();
    }
    kGlyph.m_uiPage = uint32_t(m_kPages.size() - 1);
    kGlyph.m_iX = pPage->m_iCursorX;
    kGlyph.m_iY = pPage->m_iShelfY;
    // Source rows are tightly packed at the glyph's width, while page rows are PAGE_SIZE bytes
    // apart. The gap keeps the zeros the page was filled with.
    for (int32_t y = 0; y < kGlyph.m_iHeight; ++y)
        memcpy(&pPage->m_kAlpha[size_t(kGlyph.m_iY + y) * PAGE_SIZE + size_t(kGlyph.m_iX)],
               pucAlpha + size_t(y) * size_t(kGlyph.m_iWidth), size_t(kGlyph.m_iWidth));
    pPage->m_iCursorX += iW;
    // The open shelf may still grow, since nothing has been placed beneath it yet.
    pPage->m_iShelfHeight = std::max(pPage->m_iShelfHeight, iH);
    pPage->m_bDirty = true;
    return true;
}

// Brings a page's texture up to date, creating it if needed. On failure the page stays dirty, so
// the next call tries again.
bool GpuFont::Upload(TPage& kPage)
{
    if (!m_pDevice || m_bLost)
        return false;
    if (!kPage.m_pTexture) {
        if (GpuFailed(m_pDevice->CreateTexture(PAGE_SIZE, PAGE_SIZE, 1, GpuUsage::DYNAMIC, GpuFmt::A8R8G8B8,
                                               GpuPool::DEFAULT, &kPage.m_pTexture)))
            return false;
        kPage.m_bDirty = true;
    }
    if (!kPage.m_bDirty)
        return true;
    // DISCARD gives up the old contents, so the whole page is rewritten even when one glyph was
    // added.
    GpuLockedRect kLocked;
    if (GpuFailed(kPage.m_pTexture->LockRect(0, &kLocked, nullptr, GpuLock::DISCARD)) || !kLocked.pBits)
        return false;
    // White with the coverage as alpha: the sprite's colour tints it.
    for (uint32_t y = 0; y < PAGE_SIZE; ++y) {
        // Rows are stepped by the returned pitch, which may exceed PAGE_SIZE * 4.
        uint8_t* pRow = static_cast<uint8_t*>(kLocked.pBits) + size_t(y) * size_t(kLocked.Pitch);
        const uint8_t* pAlpha = &kPage.m_kAlpha[size_t(y) * PAGE_SIZE];
        for (uint32_t x = 0; x < PAGE_SIZE; ++x) {
            pRow[x * 4 + 0] = pRow[x * 4 + 1] = pRow[x * 4 + 2] = 255;
            pRow[x * 4 + 3] = pAlpha[x];
        }
    }
    kPage.m_pTexture->UnlockRect(0);
    kPage.m_bDirty = false;
    return true;
}

// Sums the advances of a half-open range, leaving trailing spaces and tabs out so that they
// neither force a break nor shift aligned text.
int32_t GpuFont::Width(const std::vector<uint32_t>& kText, size_t uStart, size_t uEnd)
{
    while (uEnd > uStart && IsSpace(kText[uEnd - 1]))
        --uEnd;
    int32_t iWidth = 0;
    for (size_t i = uStart; i < uEnd; ++i)
        iWidth += Glyph(kText[i]).m_iAdvance;
    return iWidth;
}

void GpuFont::Layout(const std::vector<uint32_t>& kText, uint32_t uiFormat, int32_t iWidth,
                     std::vector<TLine>& kLines)
{
    const bool bSingle = (uiFormat & GPU_DT_SINGLELINE) != 0;
    const bool bBreak = !bSingle && (uiFormat & GPU_DT_WORDBREAK) != 0;
    size_t uStart = 0;
    // The bound is inclusive so that text ending in a line feed yields a final empty line: "a\n"
    // gives two lines.
    while (uStart <= kText.size()) {
        size_t uEnd = uStart;
        while (uEnd < kText.size() && (bSingle || kText[uEnd] != '\n'))
            ++uEnd;
        size_t uParagraphEnd = uEnd;
        // A carriage return before the line feed is not drawn.
        if (uParagraphEnd > uStart && kText[uParagraphEnd - 1] == '\r')
            --uParagraphEnd;
        size_t uLine = uStart;
        if (bBreak) {
            // Words with their following spaces; a line breaks before the word
            // that would overflow, unless it is the line's first.
            size_t uWord = uStart;
            while (uWord < uParagraphEnd) {
                size_t uNext = uWord;
                while (uNext < uParagraphEnd && !IsSpace(kText[uNext]))
                    ++uNext;
                while (uNext < uParagraphEnd && IsSpace(kText[uNext]))
                    ++uNext;
                // With advances of 10 and a width of 50, "abc de fg" breaks before "de", as "abc
                // de" needs 60; "de fg" needs exactly 50 and stays together.
                if (uWord > uLine && Width(kText, uLine, uNext) > iWidth) {
                    kLines.push_back({uLine, uWord, Width(kText, uLine, uWord)});
                    uLine = uWord;
                }
                uWord = uNext;
            }
        }
        // Ends the paragraph with whatever has not been broken off: the whole of it without word
        // breaking, or an empty line for an empty paragraph.
        kLines.push_back({uLine, uParagraphEnd, Width(kText, uLine, uParagraphEnd)});
        if (uEnd >= kText.size())
            break;
        uStart = uEnd + 1;
    }
}

int32_t GpuFont::DrawText(GpuSprite* pSprite, const char16_t* pszText, int32_t iCount, GpuRect* pRect,
                          uint32_t uiFormat, uint32_t uiColor)
{
    const std::vector<uint32_t> kText = CodePoints(pszText, iCount);
    if (kText.empty() || !pRect)
        return 0;
    const bool bCalculate = (uiFormat & GPU_DT_CALCRECT) != 0;
    // Measuring needs no sprite; drawing needs one that has begun.
    if (!bCalculate && (!pSprite || !pSprite->IsBegun()))
        return 0;
    std::vector<TLine> kLines;
    Layout(kText, uiFormat, pRect->right - pRect->left, kLines);
    const int32_t iLineHeight = m_kMetrics.m_iHeight;
    const int32_t iTextHeight = int32_t(kLines.size()) * iLineHeight;
    int32_t iTop = pRect->top;
    if (uiFormat & GPU_DT_BOTTOM)
        iTop = pRect->bottom - iTextHeight;
    else if (uiFormat & GPU_DT_VCENTER)
        iTop = pRect->top + (pRect->bottom - pRect->top - iTextHeight) / 2;
    // With bottom or centre alignment the result is the offset from the rectangle's top to the end
    // of the text. For top 100, bottom 200 and 40 of text, centring puts iTop at 130 and returns
    // 70.
    const int32_t iResult = (uiFormat & (GPU_DT_BOTTOM | GPU_DT_VCENTER)) ? iTop + iTextHeight - pRect->top
                                                                            : iTextHeight;
    // The rectangle's old width has already served as the wrapping limit; now right and bottom
    // shrink or grow to the text, while left and top stay.
    if (bCalculate) {
        int32_t iWidest = 0;
        for (const TLine& kLine : kLines)
            iWidest = std::max(iWidest, kLine.m_iWidth);
        pRect->right = pRect->left + iWidest;
        pRect->bottom = pRect->top + iTextHeight;
        return iTextHeight;
    }
    for (size_t uLine = 0; uLine < kLines.size(); ++uLine) {
        const TLine& kLine = kLines[uLine];
        int32_t iX = pRect->left;
        if (uiFormat & GPU_DT_RIGHT)
            iX = pRect->right - kLine.m_iWidth;
        else if (uiFormat & GPU_DT_CENTER)
            iX = pRect->left + (pRect->right - pRect->left - kLine.m_iWidth) / 2;
        const int32_t iBaseline = iTop + int32_t(uLine) * iLineHeight + m_kMetrics.m_iAscent;
        for (size_t i = kLine.m_uStart; i < kLine.m_uEnd; ++i) {
            const TGlyph& kGlyph = Glyph(kText[i]);
            // Glyphs without an image, such as blanks or oversized ones, only move the pen.
            if (kGlyph.m_iWidth > 0) {
                TPage& kPage = m_kPages[kGlyph.m_uiPage];
                // If the upload fails the glyph is skipped but the pen still advances, so the rest
                // keeps its place.
                if (Upload(kPage)) {
                    const GpuRect kSource{kGlyph.m_iX, kGlyph.m_iY, kGlyph.m_iX + kGlyph.m_iWidth,
                                          kGlyph.m_iY + kGlyph.m_iHeight};
                    // m_iTop counts upwards from the baseline: a baseline of 50 and a top of 12
                    // put the image at y 38.
                    const float afPosition[3] = {float(iX + kGlyph.m_iLeft), float(iBaseline - kGlyph.m_iTop), 0.0f};
                    pSprite->Draw(kPage.m_pTexture, &kSource, nullptr, afPosition, uiColor);
                }
            }
            iX += kGlyph.m_iAdvance;
        }
    }
    return iResult;
}

// Also serves the destructor. Pages are marked dirty because their next texture starts without
// contents, and the lost flag keeps Upload from creating one before the reset.
void GpuFont::OnLostDevice()
{
    for (TPage& kPage : m_kPages) {
        if (kPage.m_pTexture)
            kPage.m_pTexture->Release();
        kPage.m_pTexture = nullptr;
        kPage.m_bDirty = true;
    }
    m_bLost = true;
}

void GpuFont::OnResetDevice()
{
    // Must be cleared first, since Upload refuses to work while it is set. A page that fails here
    // is retried when next drawn.
    m_bLost = false;
    for (TPage& kPage : m_kPages)
        Upload(kPage);
}
