/*
 * Fills one process-wide database with the game's settings and keeps the action templates that key
 * shortcuts refer to. Load drops the old actions, lets the base class read the data, collects
 * templates from the resulting tree and then runs GameDataInit, which reads the separate sections.
 * Shortcut texts come later, through RegisterActionShortcuts, because they are looked up among the
 * collected templates. The plain functions used as hooks carry no object and reach the database
 * through the static pointer that the constructor sets and the destructor clears.
 */
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Missions/Checkpoint.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Src/Common/Data/TextureFiles.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Data/CGameObjectDef.h"
#include "Src/Game/Data/GameDataHost.h"
#include "Src/Game/Data/GameDataLooks.h"
#include "Src/Game/Data/KeyBinding.h"
#include "Src/Game/Data/TVersion.h"
#include "Src/Game/GameMap/IDecalsManager.h"
#include "engine/scene/NiTexture.h"
#include "library/foundation/CQSIDBinding.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Not owned. The most recently constructed database is the current one.
CGameData* s_pGameData = nullptr;

// The numbers of a value's text, in order: lists are written with commas,
// blanks or both ("100, 200, 300", "2 5"). Only decimal numbers count.
template <typename TOut, typename TConvert>
void ReadNumbers(const CQVariant* pValue, TOut& out, TConvert convert)
{
    // Cleared before the null check, so a missing value gives an empty list and not the previous
    // contents.
    out.clear();
    if (!pValue)
        return;
    const CQString text = pValue->ToValueText();
    const char* p = text.GetText();
    while (*p) {
        // A sign counts only directly before a digit or a point. "5-7" therefore reads as 5 and
        // -7, while the dash in "a - b" is skipped.
        const bool bSign = (*p == '-' || *p == '+') && ((p[1] >= '0' && p[1] <= '9') || p[1] == '.');
        if (!bSign && !((*p >= '0' && *p <= '9') || (*p == '.' && p[1] >= '0' && p[1] <= '9'))) {
            ++p;
            continue;
        }
        char* pEnd = nullptr;
        const double dValue = std::strtod(p, &pEnd);
        // Text such as "-." passes the test above but is no number to strtod. Stepping one
        // character on keeps the loop from standing still.
        if (pEnd == p) {
            ++p;
            continue;
        }
        out.push_back(convert(dValue));
        p = pEnd;
    }
}

const CQVariant* SectionValue(CQVarObject* pSection, const char* pszKey)
{
    // A null section gives a null value, which ReadNumbers turns into an empty list.
    return pSection ? pSection->FindVar(CQSID(pszKey, true)) : nullptr;
}

int32_t ClampToInt(double dValue)
{
    // The negated comparison also catches NaN, which becomes INT32_MIN. Both limits are tested
    // before the cast because converting a double outside the int range is undefined; inside it
    // the fraction is cut off, so 2.9 gives 2.
    if (!(dValue > -2147483648.0))
        return INT32_MIN;
    if (dValue > 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(dValue);
}

// Works on a range that need not end in a terminator. When it holds only blanks the two pointers
// meet and the result is empty.
CQString Trimmed(const char* pBegin, const char* pEnd)
{
    while (pBegin < pEnd && (*pBegin == ' ' || *pBegin == '\t'))
        ++pBegin;
    while (pEnd > pBegin && (pEnd[-1] == ' ' || pEnd[-1] == '\t' || pEnd[-1] == '\r' || pEnd[-1] == '\n'))
        --pEnd;
    return CQString::FromBuffer(pBegin, static_cast<int>(pEnd - pBegin));
}

bool ApplyShortcutNode(uint16_t, const char* pszText, void* pUser)
{
    // pUser is the database that RegisterActionShortcuts passed to the enumeration.
    static_cast<CGameData*>(pUser)->ApplyActionShortcut(CQSID(pszText, false));
    return true;
}

// The string-id table's binding hook while a game database exists.
void ApplyShortcutHook(const CQSID& sid)
{
    if (s_pGameData)
        s_pGameData->ApplyActionShortcut(sid);
}
}  // namespace

// The array's size is fixed in the class declaration, so adding a cursor means changing it there
// too.
const CGameData::TCursorFile CGameData::s_aCursorFiles[7] = {
    {"hand", "data/textures/cursors/cursor_action.bmp"},
    {"ingame", "data/textures/cursors/cursor.bmp"},
    {"lobby", "data/textures/cursors/cursor_lobby.bmp"},
    {"attack", "data/textures/cursors/cursor_attack.bmp"},
    {"mining", "data/textures/cursors/cursor_mining.bmp"},
    {"item", "data/textures/cursors/cursor_item.bmp"},
    {"attack_move", "data/textures/cursors/cursor_attack_move.bmp"},
};

namespace
{
// While a checkpoint is held, what starts on the map is removed again when
// it is loaded.
void NoteStartedObject(CMapObject& kObject)
{
    // The checkpoint is given the object's handle, not its address.
    if (CGameData* pData = CGameData::Get())
        pData->GetCheckpoint().NoteObjectStarted(kObject.GetHandle());
}
}  // namespace

CGameData::CGameData() : m_strItemIcons("data/textures/ui/items.dds")
{
    s_pGameData = this;
    m_pCheckpoint = new TCheckpoint;
    IDecalsManager* pDecals = IGameDataLooks::Get().CreateDecalsManager();
    // Kept apart from m_pDecals, which SetDecalsManager may replace, so that the destructor can
    // still release the manager made here.
    m_pOwnDecals = pDecals;
    m_pDecals = pDecals;
    CMapObject::SetStartedHook(&NoteStartedObject);
    m_kFlockSpawnInterval = FixpFromInt(60);
    m_pShotInstances = IGameDataLooks::Get().CreateShotInstances();
}

CGameData::~CGameData()
{
    ClearActions();
    CAction::ClearGlobalActions();
    CAction::ClearTemplates();
    delete m_pCheckpoint;
    m_pCheckpoint = nullptr;
    // A manager set from outside is not owned and is left alone; only the pointer to the
    // database's own one is cleared before its release.
    if (m_pDecals == m_pOwnDecals)
        m_pDecals = nullptr;
    if (m_pOwnDecals)
        IGameDataLooks::Get().ReleaseDecalsManager(m_pOwnDecals);
    m_pOwnDecals = nullptr;
    if (m_pShotInstances)
        IGameDataLooks::Get().DestroyShotInstances(m_pShotInstances);
    m_pShotInstances = nullptr;
    // Removed only while it is still this hook, so one installed by other code stays in place.
    if (GetSIDBindingHook() == &ApplyShortcutHook)
        SetSIDBindingHook(nullptr);
    // If a newer database has taken over, its pointer and the started hook must survive the end of
    // this one.
    if (s_pGameData == this) {
        s_pGameData = nullptr;
        CMapObject::SetStartedHook(nullptr);
    }
}

CGameData* CGameData::Get()
{
    return s_pGameData;
}

void CGameData::Load()
{
    // The order matters: the old templates go before the new data arrives, the collection needs
    // the tree filled by the base load, and GameDataInit sorts the global actions that the
    // collection adds.
    ClearActions();
    CAction::ClearGlobalActions();
    CAction::ClearTemplates();
    CData::Load();
    CollectActionTemplates();
    GameDataInit();
}

CObjectDef* CGameData::CreateObjectDef()
{
    return new CGameObjectDef;
}

void CGameData::ForgetObject(uint32_t uValue)
{
    ForgetInterfaceObject(static_cast<int32_t>(uValue));
}

void CGameData::GameDataInit()
{
    // Has to come before the checksum below, which adds the version's four numbers.
    LoadVersion(GetSection(CQSID("version", true)).Get());

    m_strItemIcons = "data/textures/ui/items.dds";
    const int32_t aiLayout[6] = {5, 2, 64, 64, 0, 0};
    std::copy(aiLayout, aiLayout + 6, m_aiItemIconLayout);

    for (const TCursorFile& cursor : s_aCursorFiles)
        AddAppCursor(cursor.m_pszName, cursor.m_pszFile);

    CQSID::PrintStatistics();
    ReadFlocks();
    ReadExperience();

    // The stable sort keeps actions with equal ids in the order of the data, so FindActionById
    // returns the one that was listed first.
    std::stable_sort(m_lstGlobalActions.begin(), m_lstGlobalActions.end(),
                     [](const TGlobalAction& a, const TGlobalAction& b) { return a.m_iId < b.m_iId; });

    ReadMusic();
    const TVersion& version = GetGameVersion();
    // Added to the checksum, not assigned, so what it already holds still counts.
    g_uDataChecksum += version.m_uMajor;
    g_uDataChecksum += version.m_uMinor;
    g_uDataChecksum += version.m_uPatch;
    g_uDataChecksum += version.m_uBuild;
    ReadPvp();
    g_uDataChecksum += BUILD_CHECKSUM;
}

void CGameData::LoadDecalGroupsAndIcons()
{
    RegisterDecalGroups();
    m_spItemIconTexture = GetTexture(m_strItemIcons.GetText(), 0);
}

void CGameData::RegisterDecalGroups()
{
    if (!m_pDecals)
        return;
    CQVarObjectPtr spGroups = GetSection(CQSID("decal_groups", true));
    if (!spGroups)
        return;
    CQVarIterator* pChain = nullptr;
    spGroups->CreateIterator(pChain);
    // NextVisible moves the iterator through the reference it is given; the loop ends when the
    // pointer becomes null.
    while (pChain) {
        if (const CQVariant* pValue = pChain->GetConstVarPtr())
            if (CQObject* pGroup = m_pDecals->CreateGroup(pChain->GetName(), *pValue))
                m_pDecals->RegisterGroup(pGroup);
        CQVarIterator::NextVisible(pChain);
    }
}

void CGameData::ReadFlocks()
{
    GetFixp(CQSID("flock_spawn_interval", true), CQSID(), m_kFlockSpawnInterval);
    int iMax = m_iMaxFlocks;
    if (GetInt(CQSID("max_flocks", true), CQSID(), iMax))
        m_iMaxFlocks = iMax;

    // Emptied before the lookup, so a reload without "spawn_flocks" leaves no definitions of the
    // earlier data.
    m_lstFlockDefs.clear();
    CQString list;
    if (!GetString(CQSID("spawn_flocks", true), CQSID(), list))
        return;
    const char* p = list.GetText();
    while (true) {
        const char* pComma = p;
        while (*pComma && *pComma != ',')
            ++pComma;
        const CQString name = Trimmed(p, pComma);
        // Empty pieces and names without a definition are skipped: "a, ,b" looks up only a and b.
        // The last piece has no comma and is handled before the loop ends.
        if (!name.IsEmpty()) {
            if (CObjectDef* pDef = GetObjectDef(CQSID(name.GetText(), false)))
                m_lstFlockDefs.push_back(pDef);
        }
        if (!*pComma)
            break;
        p = pComma + 1;
    }
}

void CGameData::ReadExperience()
{
    // Set anew on each load, so values from earlier data do not serve as defaults.
    m_kKillingBlow = FixpFromInt(100);
    m_kHeal = FixpFromInt(5);
    m_kEnemyDiesInSight = FixpFromInt(5);
    m_kDamageDone = FixpFromInt(1);
    const CQSID sidSection("experience", true);
    GetFixp(CQSID("killing_blow", true), sidSection, m_kKillingBlow);
    GetFixp(CQSID("heal", true), sidSection, m_kHeal);
    GetFixp(CQSID("enemy_dies_in_sight", true), sidSection, m_kEnemyDiesInSight);
    GetFixp(CQSID("damage_done", true), sidSection, m_kDamageDone);
    // These two are percentages in the data. Dividing after the reads covers defaults and read
    // values alike: 5 becomes 0.05 and 1 becomes 0.01, within fixed-point precision. The other two
    // stay as written.
    m_kHeal = m_kHeal / FixpFromInt(100);
    m_kDamageDone = m_kDamageDone / FixpFromInt(100);

    CQVarObjectPtr spSection = GetSection(sidSection);
    // The data gives the step for each level and the loop below adds them up: "100, 200, 300"
    // becomes 100, 300, 600.
    ReadNumbers(SectionValue(spSection.Get(), "levels"), m_lstLevels, &ClampToInt);
    // Running totals; wrapping like the 32-bit sums they are.
    for (size_t i = 1; i < m_lstLevels.size(); ++i)
        m_lstLevels[i] = static_cast<int32_t>(static_cast<uint32_t>(m_lstLevels[i]) +
                                              static_cast<uint32_t>(m_lstLevels[i - 1]));
    ReadNumbers(SectionValue(spSection.Get(), "crit_chance"), m_lstCritChances, &ClampToInt);
}

void CGameData::ReadMusic()
{
    CQVarObjectPtr spSection = GetSection(CQSID("music", true));
    std::vector<float> values;
    auto toFloat = [](double d) { return static_cast<float>(d); };
    float* apOut[2] = {m_afMapInterval, m_afMenuInterval};
    const char* apszKeys[2] = {"map_interval", "menu_interval"};
    for (int i = 0; i < 2; ++i) {
        ReadNumbers(SectionValue(spSection.Get(), apszKeys[i]), values, toFloat);
        // The data is in minutes. "2 5" gives 120 and 300 seconds; a single "2" gives 120 for
        // both, since the maximum falls back to the minimum.
        apOut[i][0] = values.size() > 0 ? values[0] * 60.0f : 0.0f;
        apOut[i][1] = values.size() > 1 ? values[1] * 60.0f : apOut[i][0];
    }
    SetAppMusicIntervals(m_afMapInterval, m_afMenuInterval);
}

void CGameData::ReadPvp()
{
    // The keys must stay in the order of TPvpPoint, because GetPvpPoints indexes the results by
    // that enum.
    static const char* const s_apszKeys[PVP_POINTS] = {"tier1destr",    "tier2destr", "killedlord",
                                                        "killedofficer", "tier1built", "tier2built"};
    const CQSID sidSection("pvp", true);
    for (int i = 0; i < PVP_POINTS; ++i) {
        int iValue = 0;
        // A missing key stores 0, not the value of an earlier load.
        m_aiPvpPoints[i] = GetInt(CQSID(s_apszKeys[i], true), sidSection, iValue) ? iValue : 0;
    }
}

void CGameData::CollectActionTemplates()
{
    static const CQSID s_sidAction("action", true);
    static const CQSID s_sidId("id", true);
    CDataVarTree* pRoot = GetRoot();
    if (!pRoot)
        return;
    for (int i = 0; i < pRoot->GetItemCount(); ++i) {
        TVarTreeItem* pItem = pRoot->GetItem(i);
        // Only named entries of type "action" with a subtree become templates.
        if (!pItem || pItem->m_sidType != s_sidAction || !pItem->m_pSubtree || pItem->m_sidName.IsNull())
            continue;
        TActionTemplate* pTemplate = new TActionTemplate;
        pTemplate->m_sidName = pItem->m_sidName;
        int iId = 0;
        if (pItem->m_pSubtree->GetInt(s_sidId, iId))
            pTemplate->m_iId = iId;
        m_lstTemplates.push_back(pTemplate);
        // An id of 0, also the result of a missing "id", means a template without a global action.
        // The global action only points to the template, which m_lstTemplates owns.
        if (pTemplate->m_iId != 0)
            m_lstGlobalActions.push_back({pTemplate->m_iId, pTemplate});
    }
}

void CGameData::ClearActions()
{
    // The global actions point into the templates, so they are dropped before the templates are
    // deleted.
    m_lstGlobalActions.clear();
    for (TActionTemplate* pTemplate : m_lstTemplates)
        delete pTemplate;
    m_lstTemplates.clear();
}

void CGameData::RegisterActionShortcuts()
{
    // Run this after Load, since a load makes new templates with empty shortcut texts and names
    // are found only among the current ones.
    SetSIDBindingHook(&ApplyShortcutHook);
    CQSID::EnumNodes(&ApplyShortcutNode, this);
}

void CGameData::ApplyActionShortcut(const CQSID& sidKey)
{
    // Null and numeric ids are not treated as key names.
    if (sidKey.IsNull() || sidKey.IsNumeric())
        return;
    const CQString bind = GetKeyBinding(sidKey);
    static const char s_acPrefix[] = "action ";
    // The prefix includes its blank, and the length leaves out the terminator; other kinds of
    // binding are ignored.
    if (std::strncmp(bind.GetText(), s_acPrefix, sizeof(s_acPrefix) - 1) != 0)
        return;
    const CQString keyName = sidKey.GetText();
    const char* p = bind.GetText() + sizeof(s_acPrefix) - 1;
    while (true) {
        const char* pComma = p;
        while (*pComma && *pComma != ',')
            ++pComma;
        const CQString name = Trimmed(p, pComma);
        TActionTemplate* pTemplate = name.IsEmpty() ? nullptr : FindActionDef(CQSID(name.GetText(), false));
        // An empty or unknown name ends the whole walk. With "action a,,b" a keeps the shortcut it
        // was just given and b is not reached.
        if (!pTemplate) {
            printf("Attempt to add a shortcut to non-existant action %s\n", name.GetText());
            return;
        }
        // A template holds one text, so a key applied later replaces an earlier one.
        pTemplate->m_strShortcut = keyName;
        if (!*pComma)
            return;
        p = pComma + 1;
    }
}

CGameData::TActionTemplate* CGameData::FindActionDef(CQSID sidName)
{
    if (sidName.IsNull())
        return nullptr;
    for (TActionTemplate* pTemplate : m_lstTemplates)
        if (pTemplate->m_sidName == sidName)
            return pTemplate;
    return nullptr;
}

// The result points into the vector, so it must not be kept across a Load, which clears and
// refills the list. FindActionById has the same limit.
CGameData::TGlobalAction* CGameData::FindShortcutAction(CQSID sidName)
{
    for (TGlobalAction& action : m_lstGlobalActions)
        if (action.m_pTemplate && action.m_pTemplate->m_sidName == sidName)
            return &action;
    return nullptr;
}

CGameData::TGlobalAction* CGameData::FindActionById(int32_t iId)
{
    for (TGlobalAction& action : m_lstGlobalActions)
        if (action.m_iId == iId)
            return &action;
    return nullptr;
}

void GameDataInit()
{
    if (CGameData* pData = CGameData::Get())
        pData->GameDataInit();
}
