// The application's side of the game database: the cursors go to the
// global application, the music intervals to the game application and the
// forgotten objects to its interface.
#include "Src/Game/Data/GameDataHost.h"

#include "Src/Game/App/CGameApp.h"
#include "Src/Game/UI/CGameUI.h"
#include "library/foundation/CQSID.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQCursor.h"

namespace
{
class CGameDataAppHost : public IGameDataHost
{
public:
    void AddCursor(const char* pszName, const char* pszFile) override
    {
        CQApp* pApp = CQApp::GetGlobal();
        if (!pApp)
            return;
        CQWinCursor* pCursor = new CQWinCursor(CQSID(pszName, true), pszFile);
        if (!pApp->AddCursor(pCursor))
            delete pCursor;
    }

    void SetMusicIntervals(const float afMap[2], const float afMenu[2]) override
    {
        if (CGameApp* pApp = CGameApp::GetGameApp())
            pApp->SetMusicIntervals(afMap, afMenu);
    }

    void ForgetInterfaceObject(int32_t iId) override
    {
        CGameApp* pApp = CGameApp::GetGameApp();
        if (CGameUI* pUI = pApp ? pApp->GetGameUI() : nullptr)
            pUI->ForgetObject(iId);
    }
};

CGameDataAppHost s_GameDataHost;
const bool s_bGameDataHostInstalled = (IGameDataHost::SetCurrent(&s_GameDataHost), true);
}  // namespace
