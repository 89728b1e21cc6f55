#pragma once
// CShoreWave: a map object that shows surf foam on a shore. It has no model
// file: when it starts it builds two flat squares, "__RisingFoam" and
// "__RecedingFoam", each showing one of the map's two foam textures.
#include "Src/Common/World/MapObject.h"

class NiTexture;
class NiTriShape;

class CShoreWave : public CMapObject
{
    QCLASS_DECLARE(CShoreWave)

public:
    CShoreWave() = default;
    ~CShoreWave() override = default;

    // The map object's start, then the foam model; false when the start
    // fails (no foam is built then).
    bool Start() override;
    // Sends the model's animator back to sequence 0 when it plays another
    // and has one of id 0.
    virtual void ResetAnimation();

    // The foam model: nothing when the object already has a model with a
    // scene (an empty placeholder root is replaced).
    void BuildFoam();
    // The square (-1..1 in x and y, z 0.01) with the texture as base map.
    static NiTriShape* CreateFoamSquare(NiTexture* pTexture);
};
