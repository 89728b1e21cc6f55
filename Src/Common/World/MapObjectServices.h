#pragma once
// What a map object asks of the subsystems that come after it: the camera's
// sphere test, animation, passability holes, attachments, faction colour and
// texture settings, collision shapes, light objects, decals, lightnings,
// mission conditions, the selection and sounds. The later code installs its
// own; until then the defaults answer "nothing there" (the sphere test says
// visible, no decal is made; shapes come from the models).
#include <cstdint>

#include "library/foundation/FixpVector.h"

class BaseMap;
class CDecal;
class CMapObject;
class CQObject;
class CQVarObject;
class CWorldObject;
class NiGeometry;
class NiLight;
struct TDecalDef;

class IMapObjectServices
{
public:
    virtual ~IMapObjectServices() = default;

    // The local camera: whether the sphere lies in its view.
    virtual bool IsSphereVisible(const float* /*pfCentre*/, float /*fRadius*/) { return true; }

    // Animation: starts the named sequence.
    virtual void PlayAnim(CMapObject& /*kObject*/, const char* /*pszAnim*/, int /*iPriority*/, float /*fDuration*/,
                          const char* /*pszRequester*/)
    {
    }

    // Passability holes. HasHoleList answers whether the object keeps a hole
    // list and whether it is empty; the model holes are cleared and marked
    // into a cell rectangle (x0, y0, x1, y1) that the terrain rebuild takes.
    // The default asks the object's own outline list, builds it from the
    // model's box and cuts it into the map's navigation mesh
    // (MapObject.cpp).
    virtual bool GetHoles(CMapObject& kObject, bool& rbEmpty);
    virtual void ApplyHoles(CMapObject& kObject);
    virtual void SetPassable(CMapObject& kObject, bool bBlock, bool bRebuild);
    virtual void ClearModelHoles(CMapObject& /*kObject*/, int* /*piRect*/) {}
    virtual void MarkModelHoles(CMapObject& /*kObject*/, int* /*piRect*/) {}
    virtual void RebuildTerrainHoles(BaseMap& /*kMap*/, const int* /*piRect*/) {}

    // Attachments.
    virtual void ShowAttachments(CMapObject& /*kObject*/, bool /*bShow*/) {}
    virtual void RemoveAllAttachments(CMapObject& /*kObject*/, bool /*bHandOver*/) {}

    // The collision shape rebuilt in place (null: a new one); null when the
    // object has none. The returned shape is owned by the object. The
    // default builds it from the model (Collisions/CollisionShapes.cpp).
    virtual CQObject* GetObjectShapeCopy(CMapObject& kObject, CQObject* pShape);

    // Whether the world object is a light object (or derives from one).
    virtual bool IsLightObject(CWorldObject* /*pObject*/) { return false; }
    // The lighting code's weight of a light at a distance from an object of
    // that radius; the default is the point light's attenuation over the
    // distance beyond the radius, times its dimmer.
    virtual float GetLightWeight(NiLight& kLight, float fDistance, float fRadius);

    // Decals placed through the map's effects; the map owns them. A decal
    // is registered with the map, then placed; removing it deletes it.
    virtual CDecal* AddDecal(BaseMap& kMap, TDecalDef* pDef, const float* pfPos, float fSize, float fAngle);
    virtual void RemoveDecal(BaseMap& kMap, CDecal* pDecal);
    // The alpha of the decal's material.
    virtual void SetDecalAlpha(CDecal& kDecal, float fAlpha);
    virtual void SetDecalFoWDarken(CDecal& kDecal, float fValue);

    // The lightning beams follow moved nodes; the default asks the
    // installed refresher (the game's lightnings controller).
    virtual void RefreshLightnings(CMapObject& kObject)
    {
        if (s_pfnLightningsRefresher)
            s_pfnLightningsRefresher(kObject);
    }
    using TLightningsRefresher = void (*)(CMapObject& kObject);
    static void SetLightningsRefresher(TLightningsRefresher pfnRefresher) { s_pfnLightningsRefresher = pfnRefresher; }

    // Mission conditions kept with the handle: the saved ones replace the
    // object's of the same name; saving writes the changed ones (the
    // default: the conditions controller's load and save).
    virtual void LoadConditions(CMapObject& kObject, CQVarObject& kTree, uint32_t uHandle);
    virtual void SaveConditions(CMapObject& kObject, CQVarObject& kTree, uint32_t uHandle);

    // The map selection: whether the map has one, a change bracket, clear,
    // add (refusing unselectable objects unless forced; the selection
    // records the object's owner object and its selection visual), remove
    // and the membership test.
    // The defaults reach the map's own selection object.
    virtual bool HasSelection(BaseMap& kMap);
    virtual void BeginSelectionChange(BaseMap& kMap);
    virtual void ClearSelection(BaseMap& kMap);
    virtual void AddToSelection(CMapObject& kObject, bool bForce);
    virtual void EndSelectionChange(BaseMap& kMap);
    virtual bool IsSelected(CMapObject& kObject);
    virtual void RemoveFromSelection(CMapObject& kObject);
    // A selection record for the handle with one part of the class in the
    // style; the default asks the installed record maker, null without one.
    virtual CQObject* CreateSelectionRecord(uint32_t uHandle, const char* pszPartClass, const char* pszStyle)
    {
        return s_pfnSelectionRecordMaker ? s_pfnSelectionRecordMaker(uHandle, pszPartClass, pszStyle) : nullptr;
    }
    using TSelectionRecordMaker = CQObject* (*)(uint32_t uHandle, const char* pszPartClass, const char* pszStyle);
    // The interface's record maker (the game's selection visuals).
    static void SetSelectionRecordMaker(TSelectionRecordMaker pfnMaker) { s_pfnSelectionRecordMaker = pfnMaker; }
    static TSelectionRecordMaker GetSelectionRecordMaker() { return s_pfnSelectionRecordMaker; }

    // The shader registry: gives the geometry the named shader (any
    // implementation when -1); nothing when no registry exists.
    virtual void RetrieveShader(NiGeometry& kGeometry, const char* pszName, int iImplementation);
    // The map's water parameters of a basin into the geometry's extra data.
    virtual void ApplyWaterBasinParams(BaseMap& /*kMap*/, NiGeometry& /*kGeometry*/, int /*iBasin*/) {}

    // A positioned sound at the object; null when none plays (or sound is
    // off).
    virtual CQObject* PlaySound(CMapObject& /*kObject*/, const char* /*pszFile*/, uint32_t /*uFlags*/)
    {
        return nullptr;
    }

    // The installed services, else the defaults (never null).
    static IMapObjectServices& Get();
    static void SetCurrent(IMapObjectServices* pServices);

private:
    static inline TSelectionRecordMaker s_pfnSelectionRecordMaker = nullptr;
    static inline TLightningsRefresher s_pfnLightningsRefresher = nullptr;
};

// Reads an object handle (int) under the name; a non-zero handle is
// registered for the owner in the table its top four bits name; *pbRegistered
// tells whether that table took it (false when the key is held). False
// without the value.
bool ReadHandleVar(CQVarObject& kTree, const char* pszName, uint32_t& ruHandle, CQObject* pOwner,
                   bool* pbRegistered = nullptr);
