#pragma once
// CDecal: a textured square laid onto the terrain: its definition,
// position, scale, rotation, order (registration number) and layer, its
// grid rectangle and its place among overlapping decals. The scene node is
// not built yet: the node operations do nothing.
#include <cstdint>
#include <vector>

#include "Src/Common/Map/DecalGrid.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

class BaseMap;
class NiGeometry;
struct TDecalDef;

class CDecal : public CQVarList
{
    QCLASS_DECLARE(CDecal)

public:
    CDecal() = default;
    ~CDecal() override = default;

    // The variables, then "pos", "order" and "layer".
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

    // False when the decal cannot be placed.
    virtual bool UpdatePlacement() { return true; }
    virtual void UpdateTexCoords() {}
    virtual void Attach(BaseMap* /*pMap*/) {}
    virtual void BuildGeometry() {}
    // Whether the decal's scene node exists (made by Attach).
    virtual bool HasSceneNode() const { return false; }
    // Links the decal's node again to the terrain patches it covers now.
    virtual void UpdatePatchLinks(BaseMap* /*pMap*/) {}
    virtual void SetVisible(bool bVisible) { m_bVisible = bVisible; }
    // The decal's drawn geometry; the stand-in has none.
    virtual NiGeometry* GetGeometry() { return nullptr; }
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
};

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
    // 1 until the stay ends, then linearly down to 0 at the expiry.
    float GetAlphaAt(float fTime) const;

    float m_fStart = 0.0f;
    float m_fStay = 10.0f;
    float m_fFade = 2.0f;
    float m_fExpiry = 0.0f;
};
