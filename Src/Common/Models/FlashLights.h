#pragma once
// Where a muzzle flash's light meets the world object whose model holds the
// flash's node: the object is marked as holding a light, and its lights are
// filed again in the terrain patches they reach when the flash's light comes
// and goes. Tests install a recorder.
class NiAVObject;

class IFlashLightHost
{
public:
    virtual ~IFlashLightHost() = default;
    // The light hangs under the node now.
    virtual void LightAttached(NiAVObject& kNode);
    // The light still hangs under the node and is about to leave it.
    virtual void LightDetaching(NiAVObject& kNode);
    // The light has left the node.
    virtual void LightDetached(NiAVObject& kNode);

    static IFlashLightHost& Get();
    static void SetCurrent(IFlashLightHost* pHost);
};
