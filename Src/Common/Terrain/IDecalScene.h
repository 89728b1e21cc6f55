#pragma once
// IDecalScene: the scene side of decals: the vertex grid over the terrain,
// its material and texturing, its place under a patch and the water masks
// of decals that lie on one another. The default builds nothing, so a
// decal keeps no node; the map's scene code installs the drawing side.
#include <vector>

#include "library/foundation/TInstalled.h"

class BaseMap;
class CDecal;
class CSelectionDecal;
class NiMaterialProperty;

class IDecalScene : public TInstalled<IDecalScene>
{
public:
    virtual ~IDecalScene() = default;

    // The decal ends: its node leaves the scene.
    virtual void ReleaseNode(CDecal& kDecal);
    virtual bool UpdateTexCoords(CDecal& kDecal);
    virtual void BuildGeometry(CDecal& kDecal, bool bSkipRefresh);
    virtual void Detach(CDecal& kDecal, bool bSkipRefresh);
    virtual void AttachNodeToPatch(CDecal& kDecal, BaseMap& kMap);
    // The decal's shown flag changed.
    virtual void ApplyVisible(CDecal& kDecal);
    // The decal's fog-of-war darkening changed.
    virtual void ApplyFoWDarken(CDecal& kDecal);
    virtual NiMaterialProperty* OwnMaterial(CDecal& kDecal);
    // A selection ring's material and colour after its build.
    virtual void DressSelection(CSelectionDecal& kDecal);
};
