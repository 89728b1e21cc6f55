#pragma once
// CDecal: a decal of the map as the map file and the map's decal list see
// it: its position, order (registration number), layer and whether its
// definition is saveable. The effect code's decal brings the placement and
// geometry; until then these operations do nothing.
#include <cstdint>

#include "library/foundation/CQString.h"
#include "library/foundation/CQVarList.h"

class BaseMap;
class NiGeometry;

class CDecal : public CQVarList
{
    QCLASS_DECLARE(CDecal)

public:
    CDecal() = default;
    ~CDecal() override = default;

    // The variables, then "pos", "order" and "layer".
    bool LoadVars(CQVarObject& kSource) override;
    bool SaveVars(CQVarObject& kTarget) override;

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

    float m_afPos[3] = {};
    // About the vertical axis, radians.
    float m_fAngle = 0.0f;
    int32_t m_iOrder = 0;
    int32_t m_iLayer = 0;
    bool m_bSaveable = true;
    bool m_bVisible = true;
    // The shader that the decal's definition names; empty for none.
    CQString m_strDefinitionShader;
};
