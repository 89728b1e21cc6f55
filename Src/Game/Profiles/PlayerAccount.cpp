// The player's profile object and its variable layout; where game code finds
// the local player's profile.
#include "Src/Game/Profiles/PlayerAccount.h"

#include "Src/Game/Profiles/PlayerAccountHost.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQVarTree.h"

namespace
{
// Holds a player's profile in memory and copies it to and from a variable object. SaveVars writes
// the name, two versioned trees, the item slots and one child per race; LoadVars checks the name
// first and then reads the rest back. The trees and forces are reference counted, and the account
// holds one reference to each. Game code reaches the current profile through
// GetLocalPlayerAccount, which prefers an installed account to the application's.
IPlayerAccount* s_pInstalledAccount = nullptr;

// Index 0 is race 1, so SaveVars and LoadVars pair each key with the force at the same index.
const char* const s_apszAccountRaceKeys[CPlayerAccount::RACES] = {"humans", "mutants", "aliens"};

CQSID AccountKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// Profiles store their trees in the plain form (child trees become child
// objects) while they load or save.
class CAccountPlainStore
{
public:
    // The earlier value is kept and put back, so one scope may lie inside another without ending
    // the plain form early.
    CAccountPlainStore() : m_uWas(g_bVarTreePlainStore) { g_bVarTreePlainStore = 1; }
    ~CAccountPlainStore() { g_bVarTreePlainStore = m_uWas; }
    CAccountPlainStore(const CAccountPlainStore&) = delete;
    CAccountPlainStore& operator=(const CAccountPlainStore&) = delete;

private:
    uint8_t m_uWas;
};

// The tree copied into the target's child of that name, with "version" set
// in the tree first.
bool SaveAccountTree(CQVarTree& kTree, CQVarObject& kTarget, const char* pszKey)
{
    // LoadAccountTree drops a tree whose version is missing or differs, so the number goes in
    // before the tree is copied.
    kTree.SetInt(AccountKey("version"), CPlayerAccount::DATA_VERSION);
    CQVarObjectPtr spChild = kTarget.GetChild(AccountKey(pszKey), true);
    return spChild && kTree.SaveVars(*spChild);
}

// A new tree from the source's child of that name; an empty one when the
// child is missing or not of the current version.
CQVarTree* LoadAccountTree(CQVarObject& kSource, const char* pszKey)
{
    CQVarTree* pTree = new CQVarTree;
    CQVarObjectPtr spChild = kSource.GetChild(AccountKey(pszKey), false);
    if (!spChild)
        return pTree;
    pTree->LoadVars(*spChild);
    int iVersion = 0;
    if (!pTree->GetInt(AccountKey("version"), iVersion) || iVersion != CPlayerAccount::DATA_VERSION) {
        // Nothing holds a reference to the tree yet, so it is deleted outright; the caller's
        // ReplaceTree takes the first one. A tree stored with version 1 ends here, and the profile
        // gets an empty one.
        delete pTree;
        pTree = new CQVarTree;
    }
    return pTree;
}
}  // namespace

IPlayerAccount* GetLocalPlayerAccount()
{
    if (s_pInstalledAccount)
        return s_pInstalledAccount;
    return GetAppPlayerAccount();
}

IPlayerAccount* SetLocalPlayerAccount(IPlayerAccount* pAccount)
{
    IPlayerAccount* pOld = s_pInstalledAccount;
    s_pInstalledAccount = pAccount;
    return pOld;
}

CPlayerAccount::CPlayerAccount()
{
    ReplaceTree(m_pData, new CQVarTree);
    ReplaceTree(m_pPrefs, new CQVarTree);
    for (int i = 0; i < RACES; ++i) {
        m_apForces[i] = new CPlayerForce;
        m_apForces[i]->AddRef();
        m_apForces[i]->SetRace(i + 1);
    }
}

CPlayerAccount::~CPlayerAccount()
{
    ReplaceTree(m_pData, nullptr);
    ReplaceTree(m_pPrefs, nullptr);
    for (CPlayerForce*& pForce : m_apForces) {
        pForce->Release();
        pForce = nullptr;
    }
}

void CPlayerAccount::ReplaceTree(CQVarTree*& rpTree, CQVarTree* pNew)
{
    // The new reference is taken before the old one goes, so passing the tree already held does
    // not destroy it.
    if (pNew)
        pNew->AddRef();
    if (rpTree)
        rpTree->Release();
    rpTree = pNew;
}

void CPlayerAccount::Init(const char* pszName, const char* pszSecondName, bool bLocal)
{
    InitItemSlots();
    m_strName = pszName ? pszName : "";
    m_strSecondName = pszSecondName ? pszSecondName : "";
    m_bLocal = bLocal;
}

int32_t CPlayerAccount::GetAccDev()
{
    return m_pData ? m_pData->GetIntDefault(AccountKey("accdev"), 0) : 0;
}

CQVarObject* CPlayerAccount::GetUserData()
{
    return m_pData;
}

CQVarObject* CPlayerAccount::GetUserPrefs()
{
    return m_pPrefs;
}

void CPlayerAccount::ResetUserTrees()
{
    ReplaceTree(m_pData, new CQVarTree);
    ReplaceTree(m_pPrefs, new CQVarTree);
}

CPlayerForce* CPlayerAccount::GetPlayerForce(int iRace) const
{
    // Races count from 1: race 3 gives index 2, while 0 and 4 give null.
    return iRace >= 1 && iRace <= RACES ? m_apForces[iRace - 1] : nullptr;
}

CQObject* CPlayerAccount::GetForce(int iRace)
{
    return GetPlayerForce(iRace);
}

bool CPlayerAccount::SaveVars(CQVarObject& kTarget)
{
    CAccountPlainStore kPlain;
    bool bOk = CQVarList::SaveVars(kTarget);
    // Each call stands before bOk in its expression, so a failed part does not keep the later
    // parts from being written; only the answer turns false.
    bOk = SetVarString(m_strName, kTarget, AccountKey("name")) && bOk;
    bOk = SaveAccountTree(*m_pData, kTarget, "userdata") && bOk;
    bOk = SaveAccountTree(*m_pPrefs, kTarget, "userprefs") && bOk;
    SaveSlots(kTarget);
    for (int i = 0; i < RACES; ++i) {
        CQVarObjectPtr spForce = kTarget.GetChild(AccountKey(s_apszAccountRaceKeys[i]), true);
        bOk = spForce && m_apForces[i]->SaveVars(*spForce) && bOk;
    }
    return bOk;
}

bool CPlayerAccount::LoadVars(CQVarObject& kSource)
{
    CAccountPlainStore kPlain;
    if (!CQVarList::LoadVars(kSource))
        return false;
    CQString strName;
    // The name builds the profile's paths: one that is no profile name
    // refuses the whole file.
    if (!kSource.GetStr(strName, AccountKey("name")) || !IsProfileNameText(strName.GetText(), true))
        return false;
    m_strName = strName;
    // A refused name has returned by now, with the trees, slots and forces still untouched.
    ReplaceTree(m_pData, LoadAccountTree(kSource, "userdata"));
    ReplaceTree(m_pPrefs, LoadAccountTree(kSource, "userprefs"));
    LoadSlots(kSource);
    for (int i = 0; i < RACES; ++i) {
        m_apForces[i]->SetName(m_strName.GetText());
        m_apForces[i]->SetSecondName(m_strSecondName.GetText());
        // A race without a child keeps its force's values, apart from the two names set above.
        if (CQVarObjectPtr spForce = kSource.GetChild(CQSIDLookup(s_apszAccountRaceKeys[i]), false))
            m_apForces[i]->LoadVars(*spForce);
    }
    // Runs last because it cuts the slots LoadSlots has just filled to fit the profile's commander
    // level.
    ClampCommanderItems();
    return true;
}

QCLASS_REGISTER(CPlayerAccount, CQVarList)
