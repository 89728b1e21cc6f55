#pragma once
// Finds scene objects by name, for the animation sequences that bind their
// controllers to the objects of a scene.
#include "engine/scene/NiObject.h"

class NiAVObject;

class NiAVObjectPalette : public NiObject
{
    NI_DECLARE_CLASS()
public:
    virtual NiAVObject* GetAVObject(const char* pcName) = 0;
    // A null object removes the name.
    virtual void SetAVObject(const char* pcName, NiAVObject* pkObject) = 0;
    // The root searched for names not yet known (not held).
    virtual void SetScene(NiAVObject* pkRoot) = 0;
    virtual NiAVObject* GetScene() const = 0;
};
