/*
 * Lets a test drive a CQUI from Lua source and check the outcome as plain data instead of pixels.
 * A test passes its script to LoadScript, feeds events through Send and calls Render on m_pUI; it
 * then reads the recorded calls from m_pDraw and script values through Eval. The fonts reach the
 * interface through the global g_pFontCache, which SetUp replaces before the CQUI is made and
 * TearDown puts back after it is deleted. Eval, Exec and Element each compile a chunk, run it with
 * the global table ui as its environment and pop what they pushed.
 */
#pragma once
// A scripted interface on the game's main script state, with a drawing
// object that records its calls, fixed-metric fonts (every character half
// the font's size wide, lines as tall as the size) and scripts written to a
// test folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <lua.hpp>

#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQInput.h"
#include "library/shell/CQUI.h"
#include "library/shell/draw/CQFontCache.h"
#include "library/shell/draw/CQTexture.h"
#include "library/shell/draw/CQUIDraw.h"
#include "library/ui/UIElements.h"
#include "library/ui/UIText.h"
#include "tests/foundation/TestFilesScope.h"
#include "tests/script/TestScriptFixture.h"

class UITestFont : public CQFont
{
public:
    // A null face name becomes an empty string, since a std::string may not be built from null.
    UITestFont(const char* pszFace, int iSize, uint32_t uFlags) : m_strFace(pszFace ? pszFace : ""), m_iSize(iSize)
    {
        m_uStyleFlags = uFlags;
    }
    int GetSize() const override { return m_iSize; }
    int GetHeight() const override { return m_iSize; }
    const char* GetFaceName() const override { return m_strFace.c_str(); }
    // The characters themselves are not looked at. The count is in UTF-16 units, so a surrogate
    // pair measures as two characters.
    float MeasureText(const char16_t*, int iCount) override { return float(iCount) * GetCharWidth(); }
    float GetCharWidth() override { return float(m_iSize) / 2.0f; }

    std::string m_strFace;
    int m_iSize;
};

class UITestFontCache : public CQFontCache
{
public:
    // Each call makes a new font, even for a name and size seen before. The first becomes the
    // default if none is set yet, which in the fixture is the 20-unit one from SetUp.
    CQFont* CreateFont(const char* pszName, int iSize, uint32_t uiFlags) override
    {
        CQFont* pFont = new UITestFont(pszName, iSize, uiFlags);
        AddFont(pFont);
        if (!m_pDefaultFont)
            m_pDefaultFont = pFont;
        return pFont;
    }
};

class UITestTexture : public CQTexture
{
public:
    UITestTexture(uint32_t uWidth, uint32_t uHeight) : m_uWidth(uWidth), m_uHeight(uHeight) {}
    uint32_t GetWidth() const override { return m_uWidth; }
    uint32_t GetHeight() const override { return m_uHeight; }
    uint32_t m_uWidth, m_uHeight;
};

// Every call as a line of text; boxes and images with their rectangles.
class UIRecordingDraw : public CQUI::Draw
{
public:
    // One recorded call. The rectangle is kept as left, top, right, bottom and the colour as red,
    // green, blue, alpha; fields that a kind of call does not use keep their zero or empty values.
    struct TCall
    {
        std::string m_strKind;   // "box", "text", "image", "material"
        float m_afRect[4] = {0, 0, 0, 0};
        float m_afColor[4] = {0, 0, 0, 0};
        uint32_t m_uFormat = 0;
        std::string m_strText;
        std::string m_strMaterial;
        int32_t m_aiSource[4] = {0, 0, 0, 0};
        bool m_bTile = false;
    };

    CQTexture* CreateTexture(const CQString& strFileName) override
    {
        // "name_WxH": a texture of that size.
        int w = 0, h = 0;
        const char* psz = strFileName.GetText();
        // The last underscore counts, so "big_red_64x32" gives 64 by 32. A name without one, or
        // without two numbers after it, yields null and can stand for an image that fails to load.
        const char* pUnder = std::strrchr(psz, '_');
        if (!pUnder || std::sscanf(pUnder + 1, "%dx%d", &w, &h) != 2)
            return nullptr;
        m_kTextures.push_back(new UITestTexture(uint32_t(w), uint32_t(h)));
        m_kTextures.back()->AddRef();   // the draw object's own hold
        return m_kTextures.back();
    }
    bool Begin() override
    {
        // Each frame starts from an empty list, so Calls returns what was drawn since the latest
        // Begin and nothing from earlier frames.
        m_kCalls.clear();
        return true;
    }
    void SetTransform(const float*) override {}
    void End() override { ++m_iFrames; }
    void DrawBox(int32_t& iHandle, float fLeft, float fTop, float fRight, float fBottom, float fR, float fG, float fB,
                 float fA, bool bOutline) override
    {
        // Zero means that the caller has no handle yet. The new number is written back through the
        // reference, so a caller that keeps it is not given another next time.
        if (!iHandle)
            iHandle = ++m_iLastHandle;
        TCall c;
        // Outlines get a kind of their own, so a test counting "box" calls does not pick them up.
        c.m_strKind = bOutline ? "outline" : "box";
        Set(c, fLeft, fTop, fRight, fBottom, fR, fG, fB, fA);
        m_kCalls.push_back(c);
    }
    void DrawText(const CQStringW& strText, int32_t iCount, float fLeft, float fTop, float fRight, float fBottom,
                  uint32_t uiFormat, CQFont*, float fR, float fG, float fB, float fA, float*, const int32_t*) override
    {
        TCall c;
        c.m_strKind = "text";
        Set(c, fLeft, fTop, fRight, fBottom, fR, fG, fB, fA);
        c.m_uFormat = uiFormat;
        // Only the first iCount units are recorded, converted to UTF-8 so that tests can compare
        // with ordinary string literals.
        c.m_strText = CQString::FromUtf16(CQStringW::FromBuffer(strText.GetText(), iCount)).GetText();
        m_kCalls.push_back(c);
    }
    NiGeometry* DrawImage(int32_t& iHandle, CQTexture*, int32_t iSrcLeft, int32_t iSrcTop, int32_t iSrcRight,
                          int32_t iSrcBottom, float fLeft, float fTop, float fRight, float fBottom, bool bTile,
                          const int32_t*, const ColorA*, bool, const char* pcMaterial) override
    {
        if (!iHandle)
            iHandle = ++m_iLastHandle;
        TCall c;
        c.m_strKind = "image";
        // The colours passed for an image are not recorded; its colour fields are zero.
        Set(c, fLeft, fTop, fRight, fBottom, 0, 0, 0, 0);
        c.m_aiSource[0] = iSrcLeft, c.m_aiSource[1] = iSrcTop, c.m_aiSource[2] = iSrcRight, c.m_aiSource[3] = iSrcBottom;
        c.m_bTile = bTile;
        // A material given with the call wins; with null, the one from the latest SetMaterial is
        // recorded.
        c.m_strMaterial = pcMaterial ? pcMaterial : m_strLastMaterial;
        m_kCalls.push_back(c);
        return nullptr;
    }
    float* GetPixelColor(float* pfResult, int32_t, CQTexture*, int32_t, int32_t, int32_t, int32_t, float, float, float,
                         float, int32_t, int32_t) override
    {
        return pfResult;
    }
    void OnScreenResize(int32_t iWidth, int32_t iHeight) override { m_iWidth = iWidth, m_iHeight = iHeight; }
    void ResetCache() override {}
    void SetExtraInt(int32_t, const CQSID&, int32_t, const int32_t*) override {}
    void SetMaterial(int32_t, const char* pcMaterial) override { m_strLastMaterial = pcMaterial ? pcMaterial : ""; }
    void AttachObject(NiAVObject*, float, float, float) override {}
    void DetachObject(NiAVObject*) override {}
    void PlaceObject(NiAVObject*, float, float, float) override {}

    ~UIRecordingDraw() override
    {
        // Gives back the hold taken in CreateTexture, which kept these pointers valid however the
        // interface handled its own.
        for (UITestTexture* p : m_kTextures)
            p->Release();
    }

    // Returns copies in drawing order, so the result outlives the next Begin, which empties
    // m_kCalls.
    std::vector<TCall> Calls(const char* pszKind) const
    {
        std::vector<TCall> out;
        for (const TCall& c : m_kCalls)
            if (c.m_strKind == pszKind)
                out.push_back(c);
        return out;
    }

    std::vector<TCall> m_kCalls;
    std::vector<UITestTexture*> m_kTextures;
    std::string m_strLastMaterial;
    int32_t m_iLastHandle = 0;
    // Counts calls of End over the object's whole life; Begin does not reset it.
    int m_iFrames = 0;
    int32_t m_iWidth = 0, m_iHeight = 0;

private:
    static void Set(TCall& c, float l, float t, float r, float b, float cr, float cg, float cb, float ca)
    {
        c.m_afRect[0] = l, c.m_afRect[1] = t, c.m_afRect[2] = r, c.m_afRect[3] = b;
        c.m_afColor[0] = cr, c.m_afColor[1] = cg, c.m_afColor[2] = cb, c.m_afColor[3] = ca;
    }
};

class UIScriptFixture : public ScriptStateTest
{
protected:
    // The order matters: the base class provides the script state L, the font cache has to be in
    // place before the CQUI exists, and the drawing object and size are set before the script
    // thread starts.
    void SetUp() override
    {
        ScriptStateTest::SetUp();
        CQInput::RegisterKeyEvents();
        CQInput::RegisterMouseEvents();
        m_pOldCache = g_pFontCache;
        g_pFontCache = &m_Fonts;
        m_Fonts.CreateFont("Default", 20, 0);
        m_pUI = new CQUI;
        m_pDraw = new UIRecordingDraw;
        m_pUI->SetDraw(m_pDraw);
        // This equals the virtual size, so script units and mouse coordinates match one to one.
        m_pUI->Resize(1280, 960);
        m_Host.m_pState = L;
        m_pUI->InitScriptThread(m_Host);
    }
    void TearDown() override
    {
        // The interface goes first, while the test's font cache is still installed and the base
        // class has not yet torn down the script state.
        delete m_pUI;
        g_pFontCache = m_pOldCache;
        ScriptStateTest::TearDown();
    }

    // Writes the script as the folder's one file and loads the folder.
    void LoadScript(const std::string& script, const std::string& index = "main.lua\n")
    {
        // Both files must be on disk before Load. The index names main.lua by default, and "DISK/"
        // is the prefix that m_Disk was made with.
        m_Disk.Write("ui/index.txt", index);
        m_Disk.Write("ui/main.lua", script);
        m_pUI->Load("DISK/ui/");
    }
    // A Lua expression's value in the environment ui, as text ("nil" for nil).
    std::string Eval(const std::string& expression)
    {
        lua_State* T = m_pUI->GetLuaState();
        // tostring runs inside Lua, so booleans and nil come back as text: a field without focus
        // gives "false" for E:IsFocused().
        const std::string code = "return tostring(" + expression + ")";
        if (luaL_loadbuffer(T, code.data(), code.size(), "=eval") != 0)
        {
            lua_pop(T, 1);
            return "<syntax>";
        }
        // lua_setfenv pops the table and makes it the chunk's environment. Without it, names such
        // as E would be looked up among the globals.
        lua_getglobal(T, "ui");
        lua_setfenv(T, -2);
        if (lua_pcall(T, 0, 1, 0) != 0)
        {
            // Errors come back as text so that a failed comparison shows the reason. The string is
            // copied before the pop, after which Lua may free it, and an error value that is not
            // text reads as null.
            std::string error = lua_tostring(T, -1) ? lua_tostring(T, -1) : "";
            lua_pop(T, 1);
            return "<error " + error + ">";
        }
        std::string s = lua_tostring(T, -1) ? lua_tostring(T, -1) : "";
        lua_pop(T, 1);
        return s;
    }
    // Runs statements in the environment ui; false on an error.
    bool Exec(const std::string& code)
    {
        lua_State* T = m_pUI->GetLuaState();
        if (luaL_loadbuffer(T, code.data(), code.size(), "=exec") != 0)
        {
            lua_pop(T, 1);
            return false;
        }
        lua_getglobal(T, "ui");
        lua_setfenv(T, -2);
        const bool bOk = lua_pcall(T, 0, 0, 0) == 0;
        // The call asks for no results, so there is something to pop only after a failure, namely
        // the error message.
        if (!bOk)
            lua_pop(T, 1);
        return bOk;
    }
    // Gives the C++ object behind a script expression, such as "E" for the element of that name;
    // an error while it runs gives null.
    uipanel* Element(const std::string& expression)
    {
        lua_State* T = m_pUI->GetLuaState();
        const std::string code = "return " + expression;
        luaL_loadbuffer(T, code.data(), code.size(), "=element");
        lua_getglobal(T, "ui");
        lua_setfenv(T, -2);
        if (lua_pcall(T, 0, 1, 0) != 0)
        {
            lua_pop(T, 1);
            return nullptr;
        }
        uipanel* p = CQUI::ElementFromLua(T, -1);
        lua_pop(T, 1);
        return p;
    }
    // The id is taken by reference so that the event receives the address of the CQInput constant
    // itself and not of a copy that ends with this call.
    static CQInput::CEvent Mouse(const uint32_t& uId, int iX, int iY, uint32_t uFlags = 0)
    {
        CQInput::CEvent e(&uId);
        e.m_iX = iX, e.m_iY = iY, e.m_uFlags = uFlags;
        return e;
    }
    static CQInput::CEvent Key(const uint32_t& uId, int iCode, uint32_t uFlags = 0)
    {
        CQInput::CEvent e(&uId, iCode);
        e.m_uFlags = uFlags;
        return e;
    }
    // Taking the event by value lets a test pass the result of Mouse or Key directly, although
    // OnInput needs an address. The result is dropped; tests that check whether an event was
    // consumed call OnInput themselves.
    void Send(CQInput::CEvent e) { m_pUI->OnInput(&e); }

    // The application around the interface, as in the game; the test's host
    // stays the scripts' host.
    CQApp m_App;
    TestDiskFiles m_Disk{"uiscript", "DISK/"};
    UITestFontCache m_Fonts;
    CQFontCache* m_pOldCache = nullptr;
    TScriptState m_Host;
    CQUI* m_pUI = nullptr;
    // The same object that SetUp passes to SetDraw, kept under its own type so that tests can read
    // the recorded calls.
    UIRecordingDraw* m_pDraw = nullptr;
};
