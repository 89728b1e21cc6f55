#pragma once
// CMinimap: the pictures behind the in-game minimap of one map: the picture
// of the whole map (a mission's bitmap or a render from above, see
// MinimapDraw.cpp), the fog-of-war overlay built from the fog display
// values, and the list of actors whose markers the minimap shows. The map
// creates one when it is constructed and releases it with itself.
#include <cstdint>
#include <list>

#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

class BaseMap;
class CMapObject;
class NiSourceTexture;
class NiTexture;

class CMinimap : public CQVarList
{
    QCLASS_DECLARE(CMinimap)

public:
    using TActorList = std::list<uint32_t, CQSTLAllocator<uint32_t>>;
    enum : int
    {
        MAX_FOG_TEXTURE_SIDE = 128,
    };

    // Renders the map from above into a square picture of the side (the
    // scene's half of Render, which the renderer's code installs); null
    // when it cannot.
    using TPainter = NiTexture* (*)(CMinimap& kMinimap, BaseMap& kMap, int iSide);
    static TPainter& Painter();

    CMinimap();
    ~CMinimap() override;

    // The picture of the application's current map, which is remembered
    // (MinimapDraw.cpp): the mission's bitmap "Data/maps/missions/" +
    // map_file + ".bmp" when asked for and present, else the painter's
    // render, 512 square when a save name is set, else 256.
    virtual void Render(bool bUseMissionBitmap);
    // Refreshes the fog texture from the remembered map's display values;
    // nothing while no map is remembered.
    virtual void UpdateFogTexture();
    virtual void AddActor(CMapObject* pActor);
    // Every entry of the actor's handle.
    virtual void RemoveActor(CMapObject* pActor);

    // The middle of the ground plane z = 0 that the main camera shows, for
    // the view marker: the mean of the points where the four corner rays of
    // its view meet it, or, while the horizon is in view, where its line of
    // sight meets it. False without a remembered map or camera, or when the
    // line of sight runs parallel to the ground or away from it.
    bool GetCameraGroundPoint(float* pfOut) const;

    void SetMap(BaseMap* pMap) { m_pMap = pMap; }
    BaseMap* GetMap() const { return m_pMap; }
    const TActorList& GetActors() const { return m_lstActors; }
    NiTexture* GetMapPicture() const;
    NiSourceTexture* GetFogTexture() const;
    // The next render also writes the picture to this file (and forgets it).
    void SetSaveName(const char* pszName) { m_strSaveName = pszName ? pszName : ""; }
    const CQString& GetSaveName() const { return m_strSaveName; }

private:
    // The picture's pixels as a 24-bit bitmap; false when it has none or
    // the file cannot be written whole.
    bool SavePicture(const CQString& strName) const;

    TActorList m_lstActors;
    RefPtr<NiTexture> m_spMapPicture;
    RefPtr<NiSourceTexture> m_spFogTexture;
    BaseMap* m_pMap = nullptr;   // not counted
    CQString m_strSaveName;
    bool m_bSpare = false;
};

// The point where the ray from the start through the second point meets the
// plane normal . p = distance; false when the ray runs parallel to it
// (|normal . d| < 0.01) or the plane lies behind the start.
bool RayPlaneIntersect(const float* pfStart, const float* pfSecond, const float* pfNormal, float fDistance,
                       float* pfOut);
