// The interface's side of a faction: its resource changes as the
// application's event "CBaseFaction::RES_CHANGED".
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/BaseFactionEvents.h"
#include "library/foundation/CQEvent.h"
#include "library/shell/CQApp.h"
#include "library/shell/CQEventCategory.h"

namespace
{
uint32_t s_uResChanged = 0;
// The entry holds the address of s_uResChanged, so the variable has to live as long as the
// category. OnResChanged treats an id of 0 as not registered and posts nothing.
TEventEntry s_aFactionEvents[] = {{"CBaseFaction::RES_CHANGED", &s_uResChanged}};
TEventCategory s_FactionCategory = {0, 1, s_aFactionEvents};
const CQEventCategoryRegistrar s_FactionEventRegistrar(s_FactionCategory);

class CBaseFactionEvents : public IBaseFactionEvents
{
public:
    void OnResChanged(CBaseFaction&) override
    {
        CQApp* pApp = CQApp::GetGlobal();
        CQEventManager* pEvents = pApp ? pApp->GetEventManager() : nullptr;
        if (pEvents && s_uResChanged != 0)
            pEvents->Post(&s_uResChanged);
    }
};

CBaseFactionEvents s_FactionEvents;
// The flag exists for its initialiser, which installs the handler during static initialisation.
// s_FactionEvents is declared above it and so is constructed first.
const bool s_bFactionEventsInstalled = (IBaseFactionEvents::SetCurrent(&s_FactionEvents), true);
} // namespace
