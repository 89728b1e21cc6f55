#pragma once
// What model preparation and shadow variants need from the application, the
// effects and the world objects. The default answers "nothing there": no
// shadows, no textures, no effect controllers, no smoke systems. The game
// installs its own; tests install a recording one.
#include <cstdint>

class NiAVObject;
class NiGeometry;
class NiParticleSystem;
class NiTexture;

// The settings a smoke system takes from its emitter source.
struct TSmokeSettings
{
    int m_iClusters = 8;
    float m_fClusterSize = 50.0f;
    float m_fUpdateTime = 0.0f;
    float m_fCenterSpeed = 30.0f;
};

class IModelServices
{
public:
    enum EController : int
    {
        CONTROLLER_CORONA = 0,
        CONTROLLER_LIGHTNING = 1,
        CONTROLLER_SHIELD = 2,
    };

    virtual ~IModelServices();

    // The application's shadows switch.
    virtual bool AreShadowsOn() { return false; }
    // The texture for shader map 6: the application's first model texture
    // when set, else its second.
    virtual NiTexture* GetModelTexture() { return nullptr; }
    // The shadow map's depth texture while a map is loaded and its shadow
    // map exists; null otherwise.
    virtual NiTexture* GetShadowDepthTexture() { return nullptr; }
    // An effect controller of that kind targeting the geometry; false when
    // none was made.
    virtual bool AttachEffectController(EController eKind, NiGeometry* pkGeometry);
    // A smoke system in the old system's place (not yet in the tree), or null.
    // The preparation then moves the old system's modifiers and controllers
    // onto it, as onto every system that replaces one.
    virtual NiParticleSystem* CreateSmokeSystem(NiParticleSystem* pkOld, const TSmokeSettings& settings);
    // Whether the root is bound to a world object whose first status flag is
    // clear (the animation data of such models is logged on "NET").
    virtual bool IsLoggedObjectRoot(NiAVObject* pkRoot);
};

// The installed services (never null); null installs the default.
IModelServices& GetModelServices();
IModelServices* SetModelServices(IModelServices* pServices);

