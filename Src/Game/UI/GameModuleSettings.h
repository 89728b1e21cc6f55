#pragma once
// The script module game's settings, display, audio and preference
// functions, what they ask of the application, and the two converters
// between script tables and var objects.
#include <cstdint>
#include <vector>

#include "library/foundation/CQString.h"

class CQVarObject;
struct lua_State;

struct TDisplayMode
{
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iBits = 0;  // colour bits of a pixel
};

// Left, top, right, bottom.
struct TDisplayRect
{
    int32_t m_aiValues[4] = {0, 0, 0, 0};
    bool operator==(const TDisplayRect& other) const
    {
        for (int i = 0; i < 4; ++i)
            if (m_aiValues[i] != other.m_aiValues[i])
                return false;
        return true;
    }
};

// What the functions change and read in the application, the renderer and
// the window. The application installs its own; the functions do nothing
// with the display without one.
class IGameDisplaySettings
{
public:
    virtual ~IGameDisplaySettings() = default;

    // The primary display's modes in the system's order.
    virtual void EnumModes(std::vector<TDisplayMode>& out) = 0;
    virtual TDisplayRect GetFullscreenRect() = 0;
    virtual void SetFullscreenRect(const TDisplayRect& rect) = 0;
    virtual TDisplayRect GetWindowedRect() = 0;
    virtual void SetWindowedRect(const TDisplayRect& rect) = 0;
    virtual bool IsFullscreen() = 0;
    // The window's client area to the rectangle.
    virtual void MoveWindow(const TDisplayRect& rect) = 0;
    virtual void SwitchVideoMode(bool bFullscreen) = 0;
    // Lays out the window's children; a windowed window is also shown and
    // its render view updated and redrawn whole.
    virtual void LayoutWindow(bool bWindowed) = 0;

    virtual void SetVSync(bool bOn) = 0;
    virtual void SetTextureDetail(int iLevel) = 0;
    // The text becomes the renderer's shader detail and the device resets.
    virtual void SetShaderDetail(const char* pszDetail) = 0;
    // The scene's forced level-of-detail index; -1 lets each node choose.
    virtual void SetForcedLOD(int iIndex) = 0;
    virtual void SetReflections(bool bOn) = 0;
    virtual void SetPostprocess(bool bOn) = 0;
    virtual void SetAnisotropy(int iValue) = 0;
    virtual int GetMaxAnisotropy() = 0;
    virtual void SetMultiGpuMode(int iMode) = 0;
    // Rebuilds the map's shadow targets at that level; false when the map
    // has no shadow manager.
    virtual bool SetShadowLevel(int iLevel) = 0;
    virtual void EnableShadows(bool bOn) = 0;
    // Whether the device renders that many samples per pixel with D24S8.
    virtual bool SupportsMultisample(int iSamples, bool bWindowed) = 0;
    // Raises (or lowers) the budgets of impact effects and effect attachments.
    virtual void AddEffectBudgets(int iImpacts, int iAttachments) = 0;
    // The interface's base size: the screen's, or 1280 by 960.
    virtual void MapBaseToScreen(bool bScreen) = 0;
};

// Not owned; null restores the application's own. Returns the previous one.
IGameDisplaySettings* SetGameDisplaySettings(IGameDisplaySettings* pSettings);
IGameDisplaySettings* GetGameDisplaySettings();
// The running application's own (GameDisplaySettingsApp.cpp); null without
// an application.
IGameDisplaySettings* GetAppDisplaySettings();

// The settings' sound volumes on every sound source of the audio system.
void ApplyAudioSettings(CQVarObject& kSettings);
// The impact-effect and attachment limits of an effects level.
void EffectBudgetsOfLevel(int iLevel, int& rImpacts, int& rAttachments);

// The table at iIndex into the object. Tables nest at most
// SCRIPT_TABLE_DEPTH_MAX deep, and a table already entered is skipped, so a
// cyclic table ends; false when the value is no table.
enum : int { SCRIPT_TABLE_DEPTH_MAX = 32 };
bool LuaTableToVarObject(lua_State* L, int iIndex, CQVarObject& kObject);
// A new table on the stack filled from the object.
void PushVarObjectToLua(lua_State* L, CQVarObject& kObject);
