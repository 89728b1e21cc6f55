#pragma once
// CDecal: a textured square laid onto the terrain: its definition,
// position, scale, rotation, order (registration number) and layer, its
// grid rectangle, its place among overlapping decals and its scene node, a
// vertex grid over the terrain hung under the decals root of a patch.
#include <cstdint>
#include <vector>

#include "Src/Common/Terrain/DecalGrid.h"
#include "engine/scene/NiRefPtr.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

class BaseMap;
class NiGeometry;
class NiMaterialProperty;
class NiNode;
class NiTexture;
class NiTriShape;
struct TDecalDef;

class CDecal : public CQVarList
{
    QCLASS_DECLARE(CDecal)
    // The drawing side (IDecalScene.h).
    friend class CDecalScene;

public:
    CDecal();
    // Takes the node off the scene and, unless the map is being torn down,
    // refreshes the decals below.
    ~CDecal() override;

    // The variables, then "id", "pos", "scale", "rotation", "layer",
    // "order" and "rc_grid". Loading fails when "id" names no definition.
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;
    // "layer", "size" (definition size x scale) and "angle" (degrees); other
    // names go to the variables.
    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;

    // Stores the definition, position and rotation, copies the layer; a
    // negative size is the scale itself. Then builds; answers true.
    virtual bool SetPlacement(TDecalDef* pDef, const float* pfPos, float fRotation, float fSize);
    TDecalPlacement GetPlacement() const;
    // Whether the rectangle for the current placement lies in the built one
    // (false without a definition or a current map).
    bool FitsBuiltGrid() const;
    // Timed decals expire; only decals that tint water cover others.
    bool IsTimed() const { return IsAnimated(); }
    bool IsExpired(float fTime) { return IsAnimationFinished(fTime); }
    bool UsesWaterTint() const { return MarksGround(); }
    // The decal of the list (sorted lowest first) above this one that holds
    // the cell strictly inside its grid, or null.
    static CDecal* FindCoveringDecal(const std::vector<CDecal*>& vecSorted, int cx, int cy, const CDecal& kDecal);
    // The shown decals of the list whose grid rectangle overlaps the
    // rectangle (touching counts), sorted by layer then order.
    static std::vector<CDecal*> CollectOverlapping(const TDecalGridRect& kRect, const std::vector<CDecal*>& vecDecals);
    // The water mask of a vertex: 1 when the decal tints water, the vertex
    // has water and no decal above covers it.
    static float WaterMaskAt(const std::vector<CDecal*>& vecSorted, int cx, int cy, const CDecal& kDecal,
                             uint16_t usWater);
    TDecalGridRect GetGridRect() const { return {m_aiCellRect[0], m_aiCellRect[1], m_aiCellRect[2], m_aiCellRect[3]}; }

    // Whether the decal still fits its built grid (its callers then only
    // update the texture mapping, else they attach and build it again).
    virtual bool UpdatePlacement() { return FitsBuiltGrid(); }
    // The base map's texture transform for the placement; whether it
    // changed. False without a node or texturing property.
    virtual bool UpdateTexCoords();
    // Takes the node off the scene ahead of a new build; builds a decal that
    // has no node yet.
    virtual void Attach(BaseMap* pMap);
    // Builds the vertex grid, its material and texturing and hangs it under
    // the patch of the centre cell; then, unless skipped, refreshes the
    // water masks of the decals below.
    virtual void BuildGeometry(bool bSkipRefresh = false);
    // Keeps the properties when the definition says so, takes the node off
    // its parent and drops it; then, unless skipped, refreshes below.
    void Detach(bool bSkipRefresh);
    virtual bool HasSceneNode() const { return m_spNode != nullptr; }
    // Hangs the node under the decals root of the patch of its centre cell.
    virtual void UpdatePatchLinks(BaseMap* pMap);
    // Hiding takes the node off the scene, showing hangs it again.
    virtual void SetVisible(bool bVisible);
    virtual NiGeometry* GetGeometry();
    // Out of the map's list and in again (a new order number), rebuilt.
    void SetLayer(int32_t iLayer);
    // "fDecalFoWDarken" on the node's material.
    void SetFoWDarken(float fValue);
    // The node's material, copied first when it is the definition's (which
    // every decal of the definition shares); null without one.
    NiMaterialProperty* OwnMaterial();
    // Rewrites the second texture set's mask from the overlapping decals.
    void RefreshWaterMask();
    // The water masks of the decals below this one (the given collection,
    // else those overlapping its rectangle), then the terrain's own.
    void RefreshDecalsBelow(const std::vector<CDecal*>* pCollected);
    // Whether the decal hides the terrain splats below it (a selection
    // decal does not).
    virtual bool MarksGround() const { return true; }
    // The grid cells the decal covers (x0, y0, x1, y1); empty until placed.
    virtual void GetCellRect(int* piRect) const
    {
        for (int i = 0; i < 4; i++)
            piRect[i] = m_aiCellRect[i];
    }
    int m_aiCellRect[4] = {};
    // Animated decals (the game map keeps them in a list of their own):
    // whether it animates, whether its animation is over at the time, and
    // the update of its scene node with the time.
    virtual bool IsAnimated() const { return false; }
    virtual bool IsAnimationFinished(float /*fTime*/) { return false; }
    virtual void UpdateAnimation(float /*fTime*/) {}

    TDecalDef* m_pDef = nullptr;   // the database's
    float m_afPos[3] = {};
    // About the vertical axis, radians.
    float m_fAngle = 0.0f;
    float m_fScale = 1.0f;
    float m_fAlpha = 1.0f;
    int32_t m_iOrder = 0;
    int32_t m_iLayer = 0;
    bool m_bSaveable = true;
    bool m_bVisible = true;
    // The shader that the decal's definition names; empty for none.
    CQString m_strDefinitionShader;
    // Set: the next build gets a green material.
    uint8_t m_ucHighlight = 0;
    float m_fFoWDarken = 1.0f;
    RefPtr<NiTriShape> m_spNode;
    RefPtr<NiTexture> m_spTexture;
    // The properties kept between a detach and the next build.
    RefPtr<NiNode> m_spKeptProperties;

protected:
    // The scene-side start of a build: the map's vertex rectangle; false
    // without a map or definition.
    static BaseMap* CurrentDecalMap();
    void AttachNodeToPatch(BaseMap& kMap);
};

// A selection ring: a decal in its user's colour that never tints water nor
// covers another decal.
class CSelectionDecal : public CDecal
{
    QCLASS_DECLARE(CSelectionDecal)

public:
    // A ring of the definition on the map at the centre, 2 x radius wide,
    // angle 0; null without a definition.
    static CSelectionDecal* Place(BaseMap& kMap, TDecalDef* pDef, const float* pfCentre, float fRadius);
    // Follows its object: angle -(camera yaw in degrees x pi / 180), the
    // position, then only the texture mapping while the grid still fits,
    // else a new grid.
    void Follow(const float* pfPos, float fCameraYawDegrees);
    // Out of the map (which deletes it) unless the map is being torn down.
    static void Remove(BaseMap& kMap, CSelectionDecal* pDecal);

    bool MarksGround() const override { return false; }
    // The base build, then the colour.
    void BuildGeometry(bool bSkipRefresh = false) override;
    // Stores the colour and writes it into a built node's material.
    void SetColor(float r, float g, float b);
    // Ambient, diffuse and emissive colours of the node's material.
    void ApplyColor();

    float m_afColor[3] = {0.0f, 0.0f, 1.0f};
};

// The named shader on a decal geometry, from the registry when there is one.
void SetDecalGeometryShader(NiGeometry& kGeometry, const char* pszName);
// Registers a new decal with the map (its order number), then places it;
// null when either is missing.
CDecal* AddMapDecal(BaseMap& kMap, CDecal* pNew, TDecalDef* pDef, const float* pfPos, float fRotation,
                    float fSize);

// A decal that holds full opacity for the definition's "stay_time" (10 s),
// fades out over its "fade_time" (2 s) and then expires; it lies at a random
// angle of the application's generator.
class CExplosionDecal : public CDecal
{
    QCLASS_DECLARE(CExplosionDecal)

public:
    // The rotation argument is replaced; the times start at the host's time.
    bool SetPlacement(TDecalDef* pDef, const float* pfPos, float fRotation, float fSize) override;
    // Also "fade_time": the expiry time.
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;
    bool IsAnimated() const override { return true; }
    bool IsAnimationFinished(float fTime) override { return m_fExpiry < fTime; }
    // The material's alpha at the time.
    void UpdateAnimation(float fTime) override;
    // 1 until the stay ends, then linearly down to 0 at the expiry.
    float GetAlphaAt(float fTime) const;

    float m_fStart = 0.0f;
    float m_fStay = 10.0f;
    float m_fFade = 2.0f;
    float m_fExpiry = 0.0f;
};
