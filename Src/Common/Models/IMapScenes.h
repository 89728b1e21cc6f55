#pragma once
// What the video settings ask of the running map: its scene, the models of
// the objects in its grid cells, its water basins and the water-reflection
// switch. The map implements it.
#include "library/foundation/CQString.h"

class NiAVObject;

class IMapScenes
{
public:
    using TModelCallback = void (*)(NiAVObject* pkModel, void* pvUserData);

    virtual ~IMapScenes() = default;

    virtual NiAVObject* GetScene() = 0;
    // The model of every object of every grid cell, in grid order.
    virtual void ForEachObjectModel(TModelCallback pfnCallback, void* pvUserData) = 0;
    // False for an index outside the basin list; else the basin's "shader_name".
    virtual bool GetWaterBasinShader(int iBasin, CQString& out) = 0;
    virtual void SetWaterReflections(bool bOn) = 0;
};
