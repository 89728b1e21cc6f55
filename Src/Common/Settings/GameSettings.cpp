/*
 * Adapts the reference-counted CSettings store to the IGameSettings interface. The adapter holds
 * one reference from its construction to its destruction and forwards every call to the store.
 */
#include "Src/Common/Settings/GameSettings.h"

#include "Src/Common/Settings/Settings.h"
#include "library/foundation/CQFiles.h"

namespace
{
// The application's view of the settings store.
class CStoreSettings : public IGameSettings
{
public:
    CStoreSettings() : m_pStore(new CSettings) { m_pStore->AddRef(); }
    // The store saves itself when it goes.
    ~CStoreSettings() override { m_pStore->Release(); }

    bool Load(const char* pszPath) override
    {
        // The store's Load returns nothing, so the file is looked for beforehand. A missing file's
        // path is still passed on, and a later Save writes there.
        const bool bFound = pszPath && *pszPath && g_Files && g_Files->Exists(pszPath);
        m_pStore->Load(pszPath);
        return bFound;
    }

    void Apply() override { m_pStore->Apply(); }

    bool Save() override { return m_pStore->Save(); }

    CQVarObject* GetVars() override { return m_pStore; }

private:
    CSettings* m_pStore;
};
}

IGameSettings* CreateGameSettings()
{
    return new CStoreSettings;
}
