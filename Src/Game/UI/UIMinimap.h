#pragma once
// uiminimap: the scripted interface's minimap. It draws the map's terrain
// and fog-of-war pictures (the map's CMinimap), an object layer of coloured
// squares with the radar-range circle of the first selected object
// (rebuilt every 0.75 s into a 256 x 256 rendered texture), the map pings
// and the camera marker. A left press or drag moves the camera, a press
// while an action is targeting issues it at the ground point, Alt + left
// press pings the map for the allies; the pointed position lets the
// selection take its target point from the minimap. World y grows upward
// on the minimap: the bottom edge is world y 0.
// Logic of input, coordinates and the object rules here and in
// UIMinimapObjects.cpp; rendering in UIMinimapDraw.cpp.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "engine/scene/NiAVObject.h"
#include "engine/scene/NiRefPtr.h"
#include "engine/scene/NiRenderedTexture.h"
#include "engine/scene/NiScreenGeometry.h"
#include "engine/scene/NiScreenSpaceCamera.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQEvent.h"
#include "library/ui/UIElements.h"

class CAction;
class CMapObject;
class CMapPingController;
class CQString;
class CQTexture;
class CGameSelection;
class NiNode;
class uiminimap;

// Hands every event the minimap subscribed to to the minimap.
class CMinimapEventSink : public CQEventSink
{
    QCLASS_DECLARE(CMinimapEventSink)

public:
    CMinimapEventSink(uiminimap* pMinimap, CQEventManager* pManager);
    bool OnEvent(CQEvent* pEvent) override;

private:
    uiminimap* m_pMinimap;
};

class uiminimap : public uiwnd
{
    QCLASS_DECLARE(uiminimap)

public:
    enum : int
    {
        LAYER_SIZE = 256,
    };
    static constexpr float LAYER_PERIOD = 0.75f;
    static constexpr float FOG_PERIOD = 2.0f;
    static constexpr float NO_POSITION = FLT_MAX;
    static const char* const MARKER_TEXTURE;
    static const char* const RANGE_TEXTURE;

    // A filled rectangle of the object layer, in layer pixels.
    struct TSquare
    {
        int32_t m_iLeft = 0;
        int32_t m_iTop = 0;
        int32_t m_iSize = 0;
        float m_afColor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    };
    // An object as the object layer's rules read it.
    struct TObjectFacts
    {
        float m_fX = 0.0f;  // world position
        float m_fY = 0.0f;
        bool m_bFogRevealer = false;
        bool m_bXenolite = false;
        bool m_bArtifact = false;
        bool m_bBuildingLike = false;
        bool m_bTurret = false;
        bool m_bAlienEgg = false;
        bool m_bBuilding = false;  // a Building itself
        bool m_bProxy = false;
        bool m_bActor = false;
        // A building not targetable or "no_minimap"; a proxy not shown, or
        // whose object has "no_minimap".
        bool m_bOffMinimap = false;
        // "hidden", faded out, or a proxy whose object is hidden.
        bool m_bHidden = false;
        bool m_bHasFaction = false;
        float m_afFactionColor[3] = {1.0f, 1.0f, 1.0f};
        bool m_bAbsentMob = false;
        // 1 - fog at the position >= 0.51.
        bool m_bSeen = true;
        // A motion-detection controller that detects it.
        bool m_bMotionDetected = false;
    };
    struct TRangeCircle
    {
        int32_t m_iId = 0;
        float m_fX = 0.0f;  // layer pixels
        float m_fY = 0.0f;
        float m_fWidth = 0.0f;
        float m_fHeight = 0.0f;
        RefPtr<NiTexture> m_spTexture;
        RefPtr<NiAVObject> m_spQuad;
    };

    uiminimap();
    ~uiminimap() override;

    bool Create(const CQSID& kName, uiwnd* pParent, lua_State* pState) override;
    // False: consumed. Mouse events of the toolkit and the sink's events.
    bool HandleInput(CQInput::CEvent& kEvent) override;
    void Draw(float fTime) override;
    void Update(float fElapsed) override;
    void NotifyShow() override;
    void NotifyHide() override;

    // The subscribed events and the toolkit's mouse events; the input is
    // null for events that are not CQInput's.
    bool HandleEvent(CQEvent& kEvent, CQInput::CEvent* pInput);

    // UI virtual units to world units, and with the terrain height.
    void MinimapToWorld(float fX, float fY, float& fWorldX, float& fWorldY);
    void MinimapToGround(float fX, float fY, float afOut[3]);

    // Pings whose owner is a map object; not owned.
    void AddPing(CMapPingController* pPing);
    void RemovePing(CMapPingController* pPing);
    const std::vector<CMapPingController*>& GetPings() const { return m_lstPings; }

    // A circle of the range texture scaled by the scale, centred at the
    // world point; its id.
    int32_t AddRangeCircle(float fScale, float fX, float fY);
    void RemoveRangeCircle(int32_t iId);
    const std::vector<TRangeCircle>& GetRangeCircles() const { return m_lstCircles; }
    int32_t GetRadarCircleId() const { return m_iRadarCircle; }

    // The object layer's texture, its camera and the squares' geometry with
    // its shader (part of Create); false without a renderer for the layer.
    bool CreateLayer();
    NiRenderedTexture* GetLayerTexture() const { return m_spLayer; }

    void UpdateCameraMarker();
    void RebuildObjectLayer();
    // The squares of every listed object, in list order; false without a
    // local faction or a map (nothing collected).
    bool CollectObjectSquares(std::vector<TSquare>& vecOut);
    void RenderObjectLayer(bool bRestoreTarget);

    // The object's squares under the rules, appended: none when it is
    // skipped; else its black border and its colour. False when skipped.
    static bool AddObjectSquares(const TObjectFacts& kObject, bool bDetection, bool bMissionMap, float fWorldWidth,
                                 float fWorldHeight, std::vector<TSquare>& vecOut);

    float GetPointedX() const { return m_fPointedX; }
    float GetPointedY() const { return m_fPointedY; }
    bool IsDragging() const { return m_bDragging; }
    int32_t GetMarkerX() const { return m_iMarkerX; }
    int32_t GetMarkerY() const { return m_iMarkerY; }
    float GetFogRefreshTime() const { return m_fFogRefreshTime; }
    const std::vector<TSquare>& GetSquares() const { return m_vecSquares; }
    // Subscribed while shown; null while hidden.
    CMinimapEventSink* GetSink() const { return m_pSink; }

protected:
    // What the widget reads of the game; the defaults read the application
    // and its map, tests give their own.
    // W and H: the map's cells x 200; false without a map.
    virtual bool GetWorldSize(float& fWidth, float& fHeight);
    virtual float GetTerrainHeight(float fX, float fY);
    virtual float GetGroundHeightExact(float fX, float fY);
    // The selection that takes the minimap's input (the map's one).
    virtual CGameSelection* GetSelection();
    // Gives the event to the selection with the ground point as its target.
    static bool IssueAtGround(CGameSelection& kSelection, CQEvent* pEvent, const float afPoint[3]);
    virtual void MoveCamera(float fX, float fY);
    // The application's console-command operation (a console event while
    // a map with an event queue runs).
    virtual void ExecuteGameCommand(const CQString& strCommand);
    virtual int GetLocalPlayerSlot();
    virtual bool GetCameraGroundPoint(float afOut[2]);
    // The range texture from the texture cache (a source texture), or null.
    virtual NiTexture* LoadRangeTexture();
    // The object's facts; false for an object the layer never shows (gone,
    // or a fog revealer).
    virtual bool ReadObjectFacts(uint32_t uId, TObjectFacts& kOut);
    // The minimap record's object ids in list order; false without one.
    virtual bool GetObjectIds(std::vector<uint32_t>& vecOut);
    // False without a local faction; detection: its value is not 0.
    virtual bool GetLocalDetection(bool& bDetection);
    virtual bool IsMissionMap();
    virtual bool IsApplicationIdle();

    void OnSelectionChanged();
    bool InsideRect(float fX, float fY) const;
    // The scene side (UIMinimapDraw.cpp).
    void MakeRangeQuad(TRangeCircle& kCircle);
    void PlaceRangeCircle(TRangeCircle& kCircle);
    void DropRangeQuad(TRangeCircle& kCircle);
    void ReleaseLayer();
    CQTexture* WrapTexture(int iSlot, NiTexture* pkTexture);

    CMinimapEventSink* m_pSink = nullptr;  // owned
    int32_t m_iMarkerX = 0;
    int32_t m_iMarkerY = 0;
    RefPtr<NiTexture> m_spMarkerTexture;
    float m_fFogRefreshTime = -3.0f;
    std::vector<TRangeCircle> m_lstCircles;
    RefPtr<NiRenderedTexture> m_spLayer;
    RefPtr<NiScreenSpaceCamera> m_spLayerCamera;
    RefPtr<NiScreenGeometry> m_spSquares;
    int32_t m_iRadarCircle = -1;
    float m_fPointedX = NO_POSITION;
    float m_fPointedY = NO_POSITION;
    bool m_bDragging = false;
    std::vector<CMapPingController*> m_lstPings;
    int32_t m_aiDrawCache[3] = {0, 0, 0};  // fog, object layer, camera marker
    float m_fAccumulator = 0.0f;
    std::vector<TSquare> m_vecSquares;
    // The toolkit's wrappers of the terrain, fog, layer and marker
    // textures, each held (one reference) and remade when its texture changes.
    CQTexture* m_apTextures[4] = {nullptr, nullptr, nullptr, nullptr};
};
