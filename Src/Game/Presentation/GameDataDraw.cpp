// The game database's presentation objects: the decals manager and the
// batched shot effects, made for every program that links them.
#include "Src/Game/Data/GameDataLooks.h"

#include "Src/Game/Presentation/DecalsManager.h"
#include "Src/Game/Presentation/ShotInstancing.h"

namespace
{
class CGameDataLooksDraw : public IGameDataLooks
{
public:
    IDecalsManager* CreateDecalsManager() override { return ::CreateDecalsManager(); }
    void ReleaseDecalsManager(IDecalsManager* pManager) override { ::ReleaseDecalsManager(pManager); }
    CInstanceManager* CreateShotInstances() override { return ::CreateShotInstances(); }
    void DestroyShotInstances(CInstanceManager* pManager) override { ::DestroyShotInstances(pManager); }
};

CGameDataLooksDraw s_GameDataLooks;
const bool s_bGameDataLooksInstalled = (IGameDataLooks::SetCurrent(&s_GameDataLooks), true);
}  // namespace
