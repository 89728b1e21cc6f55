#pragma once
// The actor's look toward the player beyond its model: the selection
// marker and its colour by relation, the rally marker, the health bar's
// gauge rows and the floating texts (the IActorLooks this library installs).
//
// Gauge rows go to an IBarSink (the map's bars manager when the in-game
// interface draws them; a recording sink by default), floating texts to an
// IFloatingTexts; the marker kind is what the selection system will make.
// Rally markers and fog proxies are objects of this machine only.
#include <string>
#include <vector>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/GameMap/IBarSink.h"
#include "Src/Game/Presentation/SelectionDraw.h"
#include "engine/scene/NiPoint3.h"

struct lua_State;

// The texts that float above actors; the in-game interface shows them.
// Without an installed display they become labels under the desktop's
// window "map" (ShowFloatingText), and are dropped without that window.
class IFloatingTexts
{
public:
    virtual ~IFloatingTexts() = default;
    virtual void Show(const Point3& kAt, const char* pszText) = 0;

    static IFloatingTexts& Get();
    static void SetCurrent(IFloatingTexts* pTexts);
};

class CRecordingFloatingTexts : public IFloatingTexts
{
public:
    struct TText
    {
        Point3 m_kAt;
        std::string m_strText;
    };
    void Show(const Point3& kAt, const char* pszText) override { m_Texts.push_back({kAt, pszText ? pszText : ""}); }
    std::vector<TText> m_Texts;
};

// The text with its first "%d" replaced by the amount (never used as a
// format); an empty text is the amount alone.
std::string FormatAmountText(const std::string& strText, int iAmount);

// "enemy", "ours", "ally" or "neutral": the actor seen by the local player.
const char* SelectionColorKey(Actor& kActor);

// The marker the selection system makes for the actor: a corner marker
// "GameSelectionGreen" for hovering, flying and unbound movers, else the
// ground ring "GroundSelectionOfficer" or "GroundSelection".
struct TSelectionMarker
{
    bool m_bCorner;
    std::string m_strName;
};
TSelectionMarker SelectionMarkerFor(Actor& kActor);

// The gauge above an object: rows of two-coloured bars. Mode 1 is the
// health bar (power, first switched-on shield, hull), mode 0 a progress
// bar ("cur_progress" / "max_progress").
class CGaugePart : public CSelectionPart
{
    QCLASS_DECLARE(CGaugePart)

public:
    CGaugePart() = default;
    // The object's "sel_radius" and diameter, from the record's object.
    void Init(CSelectionObject* pOwner, const char* pszName) override;
    // Each frame: the rows around the point 1000 units from the camera on
    // the line to the anchor ("pt_health", else the model root), their
    // width by the distance, to the current bar sink.
    void Update(float fTime) override;
    void SetOwnerObject(CWorldObject* pObject);
    // Colours from ui.ProgressColors[style] (and "power", "shield"); all
    // zero while no script state provides them.
    void SetStyle(const char* pszStyle);
    // ui.ProgressColors[section][side] of the colour state, a table of red,
    // green, blue and alpha bytes ({0, 255, 0, 255}; alpha 255 when left
    // out) as RGBA in 0..1; all zero when any part is missing.
    static void GetProgressColor(const char* pszSection, const char* pszSide, float* pfOut);
    // The script state whose "ui" table holds the colours (the game
    // interface's); null: none.
    static void SetColorState(lua_State* L) { s_pColorState = L; }
    static lua_State* GetColorState() { return s_pColorState; }
    void SetMode(int iMode) { m_iMode = iMode; }
    int GetMode() const { return m_iMode; }
    const std::string& GetStyle() const { return m_strStyle; }
    uint32_t GetOwnerHandle() const { return m_hOwner; }
    // The rows for a bar width, anchored at the point.
    void Draw(float fWidth, const Point3& kAnchor, IBarSink& kSink);

    float m_afHullLeft[4] = {}, m_afHullRight[4] = {};
    float m_afPowerLeft[4] = {}, m_afPowerRight[4] = {};
    float m_afShieldLeft[4] = {}, m_afShieldRight[4] = {};
    // The object's top above its position in bar units, from the last
    // update; the first row stands below it.
    float m_fTopOffset = 0.0f;

private:
    // One bar: the filled part up to v of max(m, v), then the rest.
    void Row(float v, float m, const float* pfLeft, const float* pfRight, float fWidth, const Point3& kAnchor,
             float& y, IBarSink& kSink);

    uint32_t m_hOwner = 0;
    int m_iMode = 0;
    float m_fSelRadius = 0.0f;
    float m_fDiameter = 0.0f;

    std::string m_strStyle;

    static lua_State* s_pColorState;
};

// The gauge part of the actor's health bar record, or null.
CGaugePart* HealthGaugeOf(const Actor& kActor);
