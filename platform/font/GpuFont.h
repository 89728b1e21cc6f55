#pragma once
// A font object on a FreeType face: text laid out into a rectangle (lines,
// word breaks, alignment), glyphs rasterised once into atlas pages kept in
// our own memory and uploaded as device textures, text drawn through a
// sprite batch. Device textures are dropped on loss and rebuilt on reset;
// measuring needs no device.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class GpuDevice;
class GpuSprite;
class GpuTexture;
class OSFontFace;
struct GpuRect;

// Format flags of DrawText.
enum : uint32_t
{
    GPU_DT_TOP = 0x0,
    GPU_DT_LEFT = 0x0,
    GPU_DT_CENTER = 0x1,
    GPU_DT_RIGHT = 0x2,
    GPU_DT_VCENTER = 0x4,
    GPU_DT_BOTTOM = 0x8,
    GPU_DT_WORDBREAK = 0x10,
    GPU_DT_SINGLELINE = 0x20,
    GPU_DT_NOCLIP = 0x100,
    GPU_DT_CALCRECT = 0x400,
};

enum : uint32_t
{
    GPU_FW_NORMAL = 400,
    GPU_FW_BOLD = 700,
};

struct GpuTextMetrics
{
    int32_t m_iHeight = 0;    // ascent + descent
    int32_t m_iAscent = 0;
    int32_t m_iDescent = 0;
    int32_t m_iWeight = 0;
    bool m_bItalic = false;
};

class GpuFont
{
public:
    // A negative height is the character (em) height in pixels; a positive
    // one the cell height, ascent plus descent. Weights of 600 and more are
    // bold. The device may be null (measuring only). Null when no face can
    // be opened.
    static std::unique_ptr<GpuFont> Create(GpuDevice* pDevice, int32_t iHeight, uint32_t uiWeight, bool bItalic,
                                           const char16_t* pszFace);
    ~GpuFont();
    GpuFont(const GpuFont&) = delete;
    GpuFont& operator=(const GpuFont&) = delete;

    const GpuTextMetrics& GetTextMetrics() const { return m_kMetrics; }
    const char* GetFamilyName() const;

    // A count of -1 draws up to the terminator. With GPU_DT_CALCRECT nothing is
    // drawn and the rectangle's right and bottom are set to the text's extent.
    // Returns the text's height; with GPU_DT_VCENTER or GPU_DT_BOTTOM the
    // distance from the rectangle's top to the bottom of the text. 0 when the
    // sprite is not begun (drawing) or the text is empty.
    int32_t DrawText(GpuSprite* pSprite, const char16_t* pszText, int32_t iCount, GpuRect* pRect, uint32_t uiFormat,
                     uint32_t uiColor);

    void OnLostDevice();
    void OnResetDevice();

    // Atlas pages: the coverage kept in memory and the device texture (null
    // while lost or before the first draw).
    enum : uint32_t { PAGE_SIZE = 256 };
    uint32_t GetPageCount() const { return uint32_t(m_kPages.size()); }
    const uint8_t* GetPageAlpha(uint32_t uiPage) const;
    GpuTexture* GetPageTexture(uint32_t uiPage) const;
    // Glyphs rasterised so far.
    uint32_t GetGlyphCount() const { return uint32_t(m_kGlyphs.size()); }

private:
    struct TGlyph
    {
        int32_t m_iAdvance = 0;
        int32_t m_iLeft = 0, m_iTop = 0, m_iWidth = 0, m_iHeight = 0;
        uint32_t m_uiPage = 0;
        int32_t m_iX = 0, m_iY = 0;   // place in the page
    };
    struct TPage
    {
        std::vector<uint8_t> m_kAlpha;   // PAGE_SIZE x PAGE_SIZE
        GpuTexture* m_pTexture = nullptr;
        bool m_bDirty = true;
        int32_t m_iShelfY = 0, m_iShelfHeight = 0, m_iCursorX = 0;
    };
    struct TLine
    {
        size_t m_uStart, m_uEnd;   // code points
        int32_t m_iWidth;          // trailing spaces not counted
    };

    GpuFont() = default;
    const TGlyph& Glyph(uint32_t uiCodePoint);
    bool Place(TGlyph& kGlyph, const uint8_t* pucAlpha);
    bool Upload(TPage& kPage);
    void Layout(const std::vector<uint32_t>& kText, uint32_t uiFormat, int32_t iWidth, std::vector<TLine>& kLines);
    int32_t Width(const std::vector<uint32_t>& kText, size_t uStart, size_t uEnd);

    GpuDevice* m_pDevice = nullptr;
    std::unique_ptr<OSFontFace> m_spFace;
    GpuTextMetrics m_kMetrics;
    std::unordered_map<uint32_t, TGlyph> m_kGlyphs;
    std::vector<TPage> m_kPages;
    bool m_bLost = false;
};
