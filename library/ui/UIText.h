#pragma once
// uitext: a panel that shows a text in a font, a colour and an alignment,
// with word breaking, a shadow, the markup the engine's text object lays
// out, clickable links posted as interface events, and texts looked up by
// id with "[#]" value markers. uiimg: a texture (whole, a part, tiled)
// tinted by a colour through an optional shader, or a plain rectangle.
#include <cstdint>
#include <vector>

#include "library/foundation/CQFontService.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQText.h"
#include "library/ui/UIElements.h"

class CQTexture;

enum : int32_t
{
    UI_ALIGN_LEFT = 1,
    UI_ALIGN_RIGHT = 2,
    UI_ALIGN_CENTER = 3,
    UI_ALIGN_TOP = 4,
    UI_ALIGN_BOTTOM = 5,
    UI_ALIGN_VCENTER = 6,
};

// Draw flags of a text.
enum : uint32_t
{
    UI_TEXT_CENTER = 1,
    UI_TEXT_RIGHT = 2,
    UI_TEXT_VCENTER = 4,
    UI_TEXT_BOTTOM = 8,
    UI_TEXT_WORDBREAK = 16,
};

// A font and its bold and italic faces from the font cache.
class CUITextFonts : public CQFontSet
{
public:
    CQFont* GetFont(bool bBold, bool bItalic) override;
    bool IsBold() const override { return m_pFont && m_pFont->IsBold(); }
    bool IsItalic() const override { return m_pFont && m_pFont->IsItalic(); }

    CQFont* m_pFont = nullptr;
};

class uitext : public uipanel
{
    QCLASS_DECLARE(uitext)

public:
    struct TLink
    {
        uipanel::TRect m_kRect;
        CQString m_strId;
        CQString m_strType;
        CQStringW m_strParam;
    };
    struct TRun
    {
        const TextRun* m_pRun;
        float m_fX;
        float m_afColor[4];
        int m_iLink;   // -1: none
    };
    struct TLine
    {
        std::vector<TRun> m_kRuns;
        float m_fWidth = 0.0f;
    };

    uitext();
    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    bool HandleInput(CQInput::CEvent& kEvent) override;
    void Draw(float fValue) override;
    virtual void LinkClicked(const TLink* pLink, const CQInput::CEvent& kEvent);
    virtual void SetHoverLink(const TLink* pLink);

    // The text replaced (width: the element's) and the layout made anew.
    void SetStr(const CQStringW& text);
    void AddStr(const CQStringW& text);
    void ResetLayout();
    // Lines and links from the text object's runs.
    void BuildLayout();
    int32_t GetStrHeight();
    int32_t GetStrWidth();
    int32_t GetLineHeight() const;
    CQFont* GetFont() const { return m_kFonts.m_pFont; }
    void SetFont(CQFont* pFont) { m_kFonts.m_pFont = pFont; }

    CQText m_kTextObj;
    CUITextFonts m_kFonts;
    int32_t m_iHAlign = UI_ALIGN_CENTER;
    int32_t m_iVAlign = UI_ALIGN_VCENTER;
    int32_t m_aiShadowOfs[2] = {0, 0};
    bool m_bAutoAdjustHeight = false;
    CQStringW m_strSource;
    int32_t m_iStrOffset = 0;
    bool m_bWordBreak = true;
    std::vector<TLink> m_kLinks;
    bool m_bLayoutDirty = true;
    const TLink* m_pHoverLink = nullptr;
    std::vector<TLine> m_kLines;

protected:
    void RefreshLinkColors();
    // The link under the element-relative virtual point, or null.
    const TLink* LinkAt(float fX, float fY) const;
    void PostLinkEvent(const char* pszEvent, const TLink* pLink, bool bLeft, bool bShift);
};

class uiimg : public uipanel
{
    QCLASS_DECLARE(uiimg)

public:
    ~uiimg() override;
    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    void Draw(float fValue) override;
    void OnLoad() override;
    virtual void PickColor(float* pfOut, float fX, float fY);

    void TakeTextureSize();
    // Releases the old texture and loads the named one (empty: none).
    void LoadTexture(const char* pszName);

    float m_afColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    CQTexture* m_pTexture = nullptr;
    CQString m_strTexture;
    int32_t m_aiCoords[4] = {0, 0, 0, 0};
    bool m_bTiled = false;
    int32_t m_aiTileParams[4] = {0, 0, 0, 0};
    bool m_bHasSize = false;
    bool m_bTextureAutoCoords = false;
    int32_t m_iRectHandle = 0;
    bool m_bTextureTried = false;
};

// The interface's default shader of images.
extern const char* const UI_DEFAULT_SHADER;

// ui.TEXT's builder: the identifier (a table's item 1, else the value) looked
// up in the localised texts, then each "[#]" replaced by the next argument.
// With bLiteral the value itself may be a text and the arguments start at
// item 1 of the table at iArgs (0: none).
CQString TextFromLua(lua_State* pState, const char* pszId, int iArgs, int iFirstArg);
int ScriptUIText(lua_State* pState);
