/*
 * Answers the model code's shadow query from the application through a single adapter. The adapter
 * keeps a reference to the app, so RemoveGameModelServices must run before that app is destroyed.
 * Both functions uninstall a current adapter before freeing it.
 */
#include "Src/Game/GameModelServices.h"

#include <memory>

#include "Src/Common/CBaseApp.h"
#include "Src/Common/IModelServices.h"

namespace
{
class CGameModelServices : public IModelServices
{
public:
    explicit CGameModelServices(CBaseApp& app) : m_App(app) {}
    bool AreShadowsOn() override { return m_App.AreShadowsEnabled(); }
    CBaseApp& m_App;
};

std::unique_ptr<CGameModelServices> s_pGameModelServices;
}  // namespace

void InstallGameModelServices(CBaseApp& app)
{
    if (s_pGameModelServices && &GetModelServices() == s_pGameModelServices.get())
        SetModelServices(nullptr);
    s_pGameModelServices = std::make_unique<CGameModelServices>(app);
    SetModelServices(s_pGameModelServices.get());
}

void RemoveGameModelServices(CBaseApp& app)
{
    if (!s_pGameModelServices || &s_pGameModelServices->m_App != &app)
        return;
    // Services installed by other code in the meantime stay in place.
    if (&GetModelServices() == s_pGameModelServices.get())
        SetModelServices(nullptr);
    s_pGameModelServices.reset();
}
