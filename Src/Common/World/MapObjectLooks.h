#pragma once
// How a map object's model looks: faction colour, colouring, light colours,
// ambient-occlusion shaders and their height range, the base texture by
// texture id, the texture scale, the water-basin tint and the emissive
// colour. The presentation installs its own (Models/MapObjectMaterials.cpp);
// the default changes nothing on the model and measures no texture scale.
#include "library/foundation/TInstalled.h"

class CMapObject;
class NiAVObject;

class IMapObjectLooks : public TInstalled<IMapObjectLooks>
{
public:
    virtual ~IMapObjectLooks() = default;

    virtual void ApplyFactionColor(CMapObject& kObject, const float* pfColour);
    virtual void SetLightColor(CMapObject& kObject, const float* pfColour);
    // False when nothing was coloured.
    virtual bool Colorize(CMapObject& kObject, const float* pfColour1, const float* pfColour2,
                          const float* pfColour3);
    // The "_Embel" shaders' "_AO" variants on or off.
    virtual void SetAOShaders(CMapObject& kObject, bool bOn);
    // False when the model takes no ambient occlusion.
    virtual bool ComputeAmbientOcclusion(CMapObject& kObject);
    // False when no base texture was set.
    virtual bool SetTexId(CMapObject& kObject, int iId);
    virtual void SetTexScale(CMapObject& kObject, float x, float y);
    // The base map's texture scale of the instance's tree, or of the file
    // entry's; false when none has a texture transform.
    virtual bool MeasureTexScale(CMapObject& kObject, bool bFileEntry, float* pfScale);
    // The tint of the water basin (0: none) the object now stands in.
    virtual void ApplyWaterTint(CMapObject& kObject, int iBasin);
    // The emissive colour (r, g, b) of every material property in the tree.
    virtual void SetModelEmissive(NiAVObject* pRoot, const float* pfColour);
};
