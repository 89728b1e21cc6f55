#pragma once
// IGameDataLooks: the presentation objects the game database makes and
// owns: the game's decals manager and the batched shot effects. The default
// makes neither (null); the presentation installs its makers
// (GameDataDraw.cpp).
#include "library/foundation/TInstalled.h"

class CInstanceManager;
class IDecalsManager;

class IGameDataLooks : public TInstalled<IGameDataLooks>
{
public:
    virtual ~IGameDataLooks() = default;

    // The decals manager, counted once; the first one made is the one
    // SpawnSettingDecal uses.
    virtual IDecalsManager* CreateDecalsManager();
    virtual void ReleaseDecalsManager(IDecalsManager* pManager);
    // The batched shot effects; the first one made is the current manager.
    virtual CInstanceManager* CreateShotInstances();
    virtual void DestroyShotInstances(CInstanceManager* pManager);

    // The installed makers, else the default (never null).
};
