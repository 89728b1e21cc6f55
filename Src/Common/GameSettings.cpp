/*
 * Keeps the settings in a variable list, filled from an ini file's root entries and written back
 * to the same path. Load has to come before Save, since it records the path. GetVars exposes the
 * live list, so changes made there are what Save writes.
 */
#include "Src/Common/GameSettings.h"

#include "library/foundation/CQIni.h"
#include "library/foundation/CQVarList.h"

namespace
{
// Saves its values at the top of the file, as the ini holds them.
class CFlatVarList : public CQVarList
{
public:
    CQSID GetStoreKey() override { return CQSID(); }
};

class CIniSettings : public IGameSettings
{
public:
    // This reference lasts as long as the settings object; GetVars adds none for its caller.
    CIniSettings() : m_pVars(new CFlatVarList) { m_pVars->AddRef(); }
    ~CIniSettings() override { m_pVars->Release(); }

    bool Load(const char* pszPath) override
    {
        // Stored before the file is opened, so Save has a path even when the file was missing.
        m_strPath = pszPath ? pszPath : "";
        CQIni* pIni = CQIni::CreateFromFile(m_strPath.GetText(), false);
        if (!pIni)
            return false;
        pIni->AddRef();
        bool bAny = false;
        for (const CQIniSection::TIniEntry& entry : pIni->GetRoot()->GetEntries()) {
            // Entries without a value or a name are skipped and do not count as loaded.
            if (!entry.m_pValue || entry.m_sidName.IsNull())
                continue;
            m_pVars->SetVar(entry.m_sidName, *entry.m_pValue);
            bAny = true;
        }
        pIni->Release();
        return bAny;
    }

    void Apply() override {}

    bool Save() override
    {
        if (m_strPath.IsEmpty())
            return false;
        CQIni* pIni = CQIni::Create(m_strPath.GetText());
        pIni->AddRef();
        // Leaves the writing to the explicit Save below, whose result is returned.
        pIni->SetAutoSave(false);
        m_pVars->SaveVars(*pIni);
        const bool bSaved = pIni->Save();
        pIni->Release();
        return bSaved;
    }

    CQVarObject* GetVars() override { return m_pVars; }

private:
    CQVarList* m_pVars;
    CQString m_strPath;
};
}

IGameSettings* CreateGameSettings()
{
    return new CIniSettings;
}
