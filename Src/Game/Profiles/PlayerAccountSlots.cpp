// The profile's item slots, gems, stars and specialisations, and the
// inspection copies of another player's profile.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Src/Common/Data/CData.h"
#include "Src/Game/GameMap/IUIEvents.h"
#include "Src/Game/Profiles/PlayerAccount.h"
#include "Src/Game/Profiles/PlayerAccountHost.h"
#include "Src/Game/Profiles/PlayerForce.h"
#include "library/foundation/CQAppServices.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQVarTree.h"

namespace
{
// A database count beyond any table a player sees.
constexpr int MAX_SLOTS_OF_KIND = 1000;
// Upper bound that LoadSlots puts on a saved level: 9 in the file becomes 4.
constexpr int MAX_ITEM_LEVEL = 4;

// Ordered by race number less one. The same words serve as the "race" value of a slot entry and as
// the child names under "spec", so changing one here loses the saved levels.
const char* const s_apszSlotRaceKeys[CPlayerAccount::RACES] = {"humans", "mutants", "aliens"};

CQSID SlotKey(const char* pszName)
{
    return CQSID(pszName, true);
}

const CQSID& CommanderKind()
{
    static const CQSID s_sid("COMMANDER", true);
    return s_sid;
}

const CQSID& RecycleKind()
{
    static const CQSID s_sid("RECYCLE", true);
    return s_sid;
}

// Races count from 1, so "mutants" gives 2; 0 stands for a slot that belongs to no race.
int SlotRaceNumber(const CQSID& sidRace)
{
    for (int i = 0; i < CPlayerAccount::RACES; ++i)
        if (sidRace == CQSIDLookup(s_apszSlotRaceKeys[i]))
            return i + 1;
    return 0;
}

int ItemConst(const char* pszKey, int iDefault)
{
    // Starting from the default means that absent game data needs no branch of its own.
    int iValue = iDefault;
    if (g_Data)
        g_Data->GetInt(SlotKey(pszKey), SlotKey("item_consts"), iValue);
    return iValue;
}

// The comma-separated numbers of an "item_consts" text.
std::vector<int> ItemConstList(const char* pszKey)
{
    std::vector<int> values;
    CQVarObjectPtr spConsts = g_Data ? g_Data->GetSection(SlotKey("item_consts")) : CQVarObjectPtr();
    CQString strText;
    if (!spConsts || !spConsts->GetStr(strText, CQSIDLookup(pszKey)))
        return values;
    CQStringVector pieces;
    strText.Split(',', &pieces);
    // atoi makes 0 of a piece that is no number instead of dropping it, so later pieces keep their
    // positions. DestroyItem depends on that, as it indexes these lists by quality.
    for (const CQString& piece : pieces)
        values.push_back(std::atoi(piece.GetText()));
    return values;
}

// NO_LEVEL is 255 in the byte, so sums have to go through here; otherwise one slot without a level
// would add 255 to the stars or commander points.
int SlotLevelValue(const TItemSlot& kSlot)
{
    return kSlot.m_ucLevel == CItem::NO_LEVEL ? 0 : kSlot.m_ucLevel;
}

void NotifyAccountItems()
{
    IUIEvents::Send("ITEM_UPDATE", {});
}

bool StartsWith(const char* pszText, const char* pszHead)
{
    return std::strncmp(pszText, pszHead, std::strlen(pszHead)) == 0;
}

// A slot record from an "item_slots" entry with a count.
TItemSlot SlotFromEntry(const CQSID& sidKind, CQVarObject& kEntry, int iIndex)
{
    TItemSlot kSlot;
    kSlot.m_sidKind = sidKind;
    kSlot.m_iIndex = iIndex;
    kEntry.GetSID(CQSIDLookup("bind"), kSlot.m_sidTemplate, false);
    kSlot.m_bSpec = kEntry.GetIntDefault(CQSIDLookup("spec"), 0) != 0;
    const CQString strKind = sidKind.GetText();
    kSlot.m_bInspect = StartsWith(strKind.GetText(), "INSPECT_");
    kSlot.m_iRevealGems = kEntry.GetIntDefault(CQSIDLookup("reveal_gems"), 0);
    // Both star values default to 1 while the other numbers default to 0, so a specialisation that
    // names no maximum can still be raised once.
    kSlot.m_iCostStars = kEntry.GetIntDefault(CQSIDLookup("cost_stars"), 1);
    kSlot.m_iMaxStars = kEntry.GetIntDefault(CQSIDLookup("max_stars"), 1);
    kEntry.GetSID(CQSIDLookup("req_to_reveal"), kSlot.m_sidReqToReveal, false);
    kSlot.m_iReqStars = kEntry.GetIntDefault(CQSIDLookup("req_stars"), 0);
    kSlot.m_iGiveStars = kEntry.GetIntDefault(CQSIDLookup("give_stars"), 0);
    CQSID sidRace;
    kEntry.GetSID(CQSIDLookup("race"), sidRace, false);
    kSlot.m_iRace = SlotRaceNumber(sidRace);
    // The short name is the last two characters of the kind: "HUMAN_SPEC07" gives "07". MakeSpecId
    // joins the same two parts again, so short names have to be exactly two characters long.
    if (kSlot.m_bSpec && strKind.GetLength() >= 2)
        kSlot.m_sSpecName = CQString(strKind.GetText() + strKind.GetLength() - 2);
    kSlot.m_ucLevel = CItem::NO_LEVEL;
    return kSlot;
}
}  // namespace

// One table serves the whole process, so all accounts work on the same slots. It stays empty until
// InitItemSlots fills it.
CPlayerAccount::TSlotTable& CPlayerAccount::GetSlotTable()
{
    static TSlotTable s_Table;
    return s_Table;
}

// Converts a stored specialisation level to the slot's byte. Zero and below become NO_LEVEL, and
// the cap of 254 keeps a high level from being read as that marker: 3 stays 3, 0 becomes 255, 300
// becomes 254.
uint8_t CPlayerAccount::SpecSlotLevel(int iLevel)
{
    return iLevel > 0 ? static_cast<uint8_t>(std::min(iLevel, 254)) : uint8_t(CItem::NO_LEVEL);
}

// Builds the table from "item_slots" on the first call that finds data; later calls only empty the
// slots. An entry comes in one of two forms: a "count" of equal slots, or a "levels" child with
// one slot for each level.
void CPlayerAccount::InitItemSlots()
{
    TSlotTable& table = GetSlotTable();
    // The table is never built twice, which would double every slot. Specialisation slots keep
    // their template here and only have their item rebuilt.
    if (!table.empty()) {
        for (TItemSlot& kSlot : table) {
            if (!kSlot.m_bSpec) {
                kSlot.m_sidTemplate = CQSID();
                kSlot.m_iSeed = 0;
            }
            kSlot.RebuildItem();
        }
        return;
    }
    CQVarObjectPtr spSlots = g_Data ? g_Data->GetSection(CQSIDLookup("item_slots")) : CQVarObjectPtr();
    if (!spSlots)
        return;
    CQVarIterator* pChain = nullptr;
    spSlots->CreateIterator(pChain);
    while (pChain) {
        const CQSID sidKind = pChain->GetName();
        CQVarObjectPtr spEntry = pChain->GetVarObject();
        // The step comes before the checks because they leave the loop body with continue; name
        // and object have already been taken from the current entry.
        CQVarIterator::NextVisible(pChain);
        if (!spEntry)
            continue;
        int iCount = 0;
        if (spEntry->GetInt(CQSIDLookup("count"), iCount)) {
            // A negative count gives no slots and 5000 gives 1000. Indexes start at 1, which
            // leaves 0 free to mean "no slot".
            iCount = std::clamp(iCount, 0, MAX_SLOTS_OF_KIND);
            for (int i = 1; i <= iCount; ++i) {
                TItemSlot kSlot = SlotFromEntry(sidKind, *spEntry, i);
                if (!kSlot.m_sSpecName.IsEmpty()) {
                    // The slot is not in the table yet, but that does not matter: GetSpecLevel
                    // turns both "unrevealed" and "not stored" into 0, and the slot then keeps
                    // NO_LEVEL.
                    const int iLevel = GetSpecLevel(kSlot.m_iRace, kSlot.m_sSpecName.GetText());
                    if (iLevel != 0)
                        kSlot.m_ucLevel = SpecSlotLevel(iLevel);
                }
                if (!kSlot.m_sidTemplate.IsNull())
                    kSlot.RebuildItem();
                table.push_back(kSlot);
            }
            continue;
        }
        // Here the index is the position and the level comes from the child's name: children named
        // 1, 2 and 5 give indexes 1, 2 and 3 with levels 1, 2 and 5.
        CQVarObjectPtr spLevels = spEntry->GetChild(CQSIDLookup("levels"), false);
        if (!spLevels)
            continue;
        CQVarIterator* pLevels = nullptr;
        spLevels->CreateIterator(pLevels);
        for (int i = 1; pLevels && i <= MAX_SLOTS_OF_KIND; ++i) {
            TItemSlot kSlot;
            kSlot.m_sidKind = sidKind;
            kSlot.m_iIndex = i;
            // An entry named by a number is a numeric id.
            const CQSID sidLevel = pLevels->GetName();
            const int iLevel = sidLevel.IsNumeric() ? sidLevel.GetNumber() : std::atoi(sidLevel.GetText().GetText());
            kSlot.m_ucLevel = static_cast<uint8_t>(std::clamp(iLevel, 0, 255));
            table.push_back(kSlot);
            CQVarIterator::NextVisible(pLevels);
        }
        // Past the cap no more slots are added, but the chain is still walked until NextVisible
        // sets the pointer to null, so the iterator is not dropped halfway.
        while (pLevels)
            CQVarIterator::NextVisible(pLevels);
    }
}

// Index, kind and type must all match, and the first match in table order wins. The result points
// into the shared table, so writing through it changes the slot for everyone.
TItemSlot* CPlayerAccount::FindSlot(int iIndex, const CQSID& sidKind, const CQSID& sidType)
{
    for (TItemSlot& kSlot : GetSlotTable())
        if (kSlot.m_iIndex == iIndex && kSlot.m_sidKind == sidKind && kSlot.m_sidType == sidType)
            return &kSlot;
    return nullptr;
}

// Free means without a template, even if a slot with a template has no item. The result 0 matches
// no slot built by InitItemSlots, so it can go straight into FindSlot.
int CPlayerAccount::FindFreeSlotIndex(const CQSID& sidKind)
{
    for (const TItemSlot& kSlot : GetSlotTable())
        if (kSlot.m_sidKind == sidKind && kSlot.m_sidTemplate.IsNull())
            return kSlot.m_iIndex;
    return 0;
}

CItem* CPlayerAccount::FindItemInSlots(const CQSID& sidTemplate)
{
    // The null test keeps an empty slot from matching a null template. A matching slot without an
    // item does not end the search, as a later slot may hold the same template with an item.
    for (const TItemSlot& kSlot : GetSlotTable())
        if (kSlot.m_sidTemplate == sidTemplate && !sidTemplate.IsNull())
            if (CItem* pItem = kSlot.GetItem())
                return pItem;
    return nullptr;
}

// Finds the template only while some slot holds an item made from it; it is no general template
// lookup. The tree belongs to the template, not to the caller.
CQVarObject* CPlayerAccount::FindItemByTemplate(const CQSID& sidTemplate)
{
    CItem* pItem = FindItemInSlots(sidTemplate);
    return pItem && pItem->GetTemplate() ? pItem->GetTemplate()->GetTree() : nullptr;
}

int CPlayerAccount::CountFilledSlots(const CQSID& sidKind)
{
    int n = 0;
    for (const TItemSlot& kSlot : GetSlotTable())
        if (kSlot.m_sidKind == sidKind && kSlot.GetItem())
            ++n;
    return n;
}

// Announces the change with ITEM_UPDATE but does not call Save, unlike the clearing and swapping
// methods.
bool CPlayerAccount::PutItemInFreeSlot(const CQSID& sidKind, const CQSID& sidTemplate)
{
    TItemSlot* pSlot = FindSlot(FindFreeSlotIndex(sidKind), sidKind, CQSID());
    // FindFreeSlotIndex ignores the slot type while FindSlot asks for a null one, so the slot
    // found may be another with the same index. The template test stops that one from being
    // overwritten.
    if (!pSlot || !pSlot->m_sidTemplate.IsNull())
        return false;
    pSlot->m_sidTemplate = sidTemplate;
    pSlot->m_ucLevel = CItem::NO_LEVEL;
    pSlot->m_iSeed = 0;
    pSlot->RebuildItem();
    NotifyAccountItems();
    return true;
}

// Empties the slots in one pass and saves once after the loop, even if no slot is of this kind.
void CPlayerAccount::ClearSlotsOfKind(const CQSID& sidKind)
{
    for (TItemSlot& kSlot : GetSlotTable()) {
        if (kSlot.m_sidKind != sidKind)
            continue;
        kSlot.m_sidTemplate = CQSID();
        kSlot.m_iSeed = 0;
        kSlot.m_ucLevel = 0;
        kSlot.RebuildItem();
    }
    Save();
}

void CPlayerAccount::ClearSlots(const char* pszKind)
{
    ClearSlotsOfKind(CQSIDLookup(pszKind ? pszKind : ""));
}

// Exchanges template and seed, the two values that move with an item of any kind. Both items are
// rebuilt before Save, because SaveSlots looks at the items to decide what to write.
void CPlayerAccount::SwapSlots(TItemSlot* pFirst, TItemSlot* pSecond)
{
    if (!pFirst || !pSecond)
        return;
    // Commander levels are points given to the item, so between two commander slots they move
    // along: 3 and 1 become 1 and 3. In other kinds the level stays with the slot.
    if (pFirst->m_sidKind == pSecond->m_sidKind) {
        if (pFirst->m_sidKind == CommanderKind())
            std::swap(pFirst->m_ucLevel, pSecond->m_ucLevel);
    } else if (pFirst->m_sidKind == CommanderKind()) {
        // The item arriving from another kind starts at 0 and does not inherit the points of the
        // one that leaves.
        pFirst->m_ucLevel = 0;
    }
    std::swap(pFirst->m_sidTemplate, pSecond->m_sidTemplate);
    std::swap(pFirst->m_iSeed, pSecond->m_iSeed);
    pFirst->RebuildItem();
    pSecond->RebuildItem();
    Save();
}

// Empties a slot and may pay gems for the item, depending on its quality. Inspection slots pay
// nothing and play no sound, which lets ReadInspectData use this method to clear them.
void CPlayerAccount::DestroyItem(TItemSlot* pSlot)
{
    CItem* pItem = pSlot ? pSlot->GetItem() : nullptr;
    if (!pItem)
        return;
    const char* pszSound = "data/sounds/ui/shard_no.wav";
    if (!pSlot->m_bInspect && pItem->GetTemplate()) {
        const int q = pItem->GetTemplate()->GetQuality();
        const std::vector<int> chances = ItemConstList("destroy_item_chance_for_gem");
        const std::vector<int> gems = ItemConstList("destroy_item_give_gems");
        // Quality counts from 1 and the list from 0, so quality 3 reads the third number. A
        // quality beyond the list gives no gems.
        if (q >= 1 && static_cast<size_t>(q - 1) < chances.size()) {
            CQAppServices* pApp = CQAppServices::GetCurrent();
            CQRandom* pRandom = pApp ? pApp->GetRandom() : nullptr;
            // The roll is 0 to 99 and wins when below the chance: 25 wins on 0 to 24, 100 on every
            // roll, 0 on none. Without a random generator the roll is 0, so any chance above 0
            // wins.
            const uint32_t r = pRandom ? pRandom->Next() % 100 : 0;
            // A gem list shorter than the chance list gives nothing for the
            // qualities it lacks.
            if (static_cast<int64_t>(r) < chances[q - 1] && static_cast<size_t>(q - 1) < gems.size()) {
                const int iBefore = GetGems();
                // The sum is taken in 64 bits so that a large number from the data cannot overflow
                // before the cap is applied.
                const int64_t iSum = static_cast<int64_t>(iBefore) + gems[q - 1];
                const int iMax = ItemConst("max_gems", 10);
                const int iAfter = static_cast<int>(std::min<int64_t>(iSum, iMax));
                m_pData->SetInt(SlotKey("gems"), iAfter);
                Save();
                // The event carries the real gain after the cap: with 9 gems, a gift of 3 and a
                // maximum of 10, it reports 1.
                IUIEvents::Send("PLAYER_GEMS_CHANGED", {{"argDelta", static_cast<double>(iAfter - iBefore)}});
                pszSound = "data/sounds/ui/shard_yes.wav";
            }
        }
    }
    // The slot is emptied whatever the roll gave. The template pointer used above must not be
    // needed after this, since the item is rebuilt.
    pSlot->m_sidTemplate = CQSID();
    pSlot->m_iSeed = 0;
    pSlot->m_ucLevel = 0;
    pSlot->RebuildItem();
    Save();
    if (!pSlot->m_bInspect && !pSlot->m_bSpec)
        PlayAccountSound(pszSound);
}

// Commander level plus one is the number of points to share out among commander items: level 4
// gives 5, and items at levels 2 and 1 leave 2. The result never goes below 0.
int CPlayerAccount::GetCommanderCapacityLeft() const
{
    int iLeft = m_apForces[0]->GetCommanderLevel() + 1;
    for (const TItemSlot& kSlot : GetSlotTable())
        if (kSlot.m_sidKind == CommanderKind() && kSlot.GetItem())
            iLeft -= SlotLevelValue(kSlot);
    return std::max(iLeft, 0);
}

// Takes points away in table order once the commander level no longer covers them, so earlier
// slots keep theirs first. It does not save.
void CPlayerAccount::ClampCommanderItems()
{
    const int iLimit = m_apForces[0]->GetCommanderLevel() + 1;
    int iSum = 0;
    for (TItemSlot& kSlot : GetSlotTable()) {
        if (kSlot.m_sidKind != CommanderKind() || !kSlot.GetItem())
            continue;
        const int d = SlotLevelValue(kSlot);
        iSum += d;
        // With a limit of 5 and levels 3, 3, 2 the second slot brings the sum to 6 and drops to 2;
        // the sum is set back to 5, so the third drops to 0. As the sum before a slot is within
        // the limit, the excess is never more than that slot's own level.
        if (iSum > iLimit) {
            kSlot.m_ucLevel = static_cast<uint8_t>(d - (iSum - iLimit));
            kSlot.RebuildItem();
            iSum = iLimit;
        }
    }
}

// Brings the specialisation slots in line with the levels stored under "spec", which are the
// source. Inspection slots are left out because they show another player's levels.
void CPlayerAccount::RefreshItems()
{
    for (TItemSlot& kSlot : GetSlotTable()) {
        if (!kSlot.m_bSpec || kSlot.m_bInspect)
            continue;
        kSlot.m_ucLevel = SpecSlotLevel(GetSpecLevel(kSlot.m_iRace, kSlot.m_sSpecName.GetText()));
        kSlot.RebuildItem();
    }
}

TMPPlayerData::TItemList CPlayerAccount::ItemsForRace(int iRace)
{
    TMPPlayerData::TItemList lstItems;
    for (const TItemSlot& kSlot : GetSlotTable()) {
        // The race must match exactly, so slots of no race are listed only when 0 is asked for.
        if (kSlot.m_iRace != iRace || kSlot.m_bInspect || (kSlot.m_bSpec && kSlot.m_iIndex == 255))
            continue;
        const CItem* pItem = kSlot.GetItem();
        if (!pItem)
            continue;
        TMPPlayerData::TItem kItem;
        kItem.m_sidSlot = kSlot.m_sidKind;
        kItem.m_sidSecondSlot = kSlot.m_sidType;
        kItem.m_iSlot = kSlot.m_iIndex;
        kItem.m_iTemplateId = static_cast<int32_t>(pItem->GetTemplateId().GetValue());
        // The level is the one the built item reports, not the slot's byte, so slots must have
        // been rebuilt before this is called.
        kItem.m_iLevel = pItem->GetLevel();
        kItem.m_bFlag = kSlot.m_bSpec;
        lstItems.push_back(kItem);
    }
    return lstItems;
}

// A kind without an entry in the data, or with "accept_all" set, is unrestricted. Otherwise
// inspection slots and specialisations without a level are the exceptions.
bool CPlayerAccount::IsRestricted(const TItemSlot& kSlot)
{
    CQVarObjectPtr spSlots = g_Data ? g_Data->GetSection(CQSIDLookup("item_slots")) : CQVarObjectPtr();
    CQVarObjectPtr spEntry = spSlots ? spSlots->GetChild(kSlot.m_sidKind, false) : CQVarObjectPtr();
    if (!spEntry || spEntry->GetIntDefault(CQSIDLookup("accept_all"), 0) != 0)
        return false;
    return !kSlot.m_bInspect && !(kSlot.m_bSpec && kSlot.m_ucLevel == CItem::NO_LEVEL);
}

int CPlayerAccount::GetGems() const
{
    return m_pData->GetIntDefault(CQSIDLookup("gems"), 0);
}

void CPlayerAccount::SetGems(int iGems)
{
    // Only the upper limit is applied: with a maximum of 10, a request for 12 stores 10, while a
    // negative number is stored as given.
    m_pData->SetInt(SlotKey("gems"), std::min(iGems, ItemConst("max_gems", 10)));
    Save();
}

// Spent stars are not stored but added up from the slot levels, one star a level: levels 2 and 1
// make 3. The slots must therefore match the stored levels, which ClickSpec and RefreshItems see
// to.
int CPlayerAccount::GetSpentStars(int iRace) const
{
    int iSpent = 0;
    for (const TItemSlot& kSlot : GetSlotTable())
        if (kSlot.m_bSpec && !kSlot.m_bInspect && kSlot.m_iRace == iRace)
            iSpent += SlotLevelValue(kSlot);
    return iSpent;
}

// Each revealed specialisation of the race gives its stars, even at level 0. Three revealed ones
// giving 2 each, with 4 levels bought among them, leave 2.
int CPlayerAccount::GetAvailableStars(int iRace) const
{
    int64_t iGiven = 0;
    for (const TItemSlot& kSlot : GetSlotTable())
        if (kSlot.m_bSpec && !kSlot.m_bInspect && kSlot.m_iRace == iRace &&
            FindSpecLevel(iRace, kSlot.m_sSpecName.GetText()) >= 0)
            iGiven += kSlot.m_iGiveStars;
    const int64_t iLeft = iGiven - GetSpentStars(iRace);
    return iLeft < 1 ? 0 : static_cast<int>(std::min<int64_t>(iLeft, INT32_MAX));
}

// A race other than 2 or 3 gets the human prefix. Race 2 with "07" gives "MUTANT_SPEC07".
CQSID CPlayerAccount::MakeSpecId(int iRace, const char* pszShortName)
{
    const char* pszHead = iRace == 3 ? "ALIEN_SPEC" : iRace == 2 ? "MUTANT_SPEC" : "HUMAN_SPEC";
    CQString strId;
    strId.Format("%s%s", pszHead, pszShortName ? pszShortName : "");
    // Looked up only: every kind of the table exists already.
    return CQSIDLookup(strId.GetText());
}

CQVarObjectPtr CPlayerAccount::SpecChild(int iRace, bool bCreate) const
{
    // The range check protects the key array below, which is indexed by race less one.
    if (iRace < 1 || iRace > RACES)
        return CQVarObjectPtr();
    CQVarObjectPtr spSpec = m_pData->GetChild(SlotKey("spec"), bCreate);
    return spSpec ? spSpec->GetChild(SlotKey(s_apszSlotRaceKeys[iRace - 1]), bCreate) : CQVarObjectPtr();
}

// Returns -1 for a specialisation that is still unrevealed, 0 for one revealed without stars, and
// above that the stars put in. Callers rely on the difference between -1 and 0, so use
// GetSpecLevel only where it does not matter.
int CPlayerAccount::FindSpecLevel(int iRace, const char* pszShortName) const
{
    // Even this query creates the "spec" child when it is absent; the method can be const because
    // the data sits behind a pointer.
    m_pData->GetChild(SlotKey("spec"), true);
    CQVarObjectPtr spRace = SpecChild(iRace, false);
    int iLevel = -1;
    if (spRace)
        spRace->GetInt(CQSIDLookup(pszShortName ? pszShortName : ""), iLevel);
    // Without a slot there is no requirement either: it counts as revealed.
    const TItemSlot* pSlot = FindSlot(1, MakeSpecId(iRace, pszShortName), CQSID());
    // A specialisation without a requirement is open from the start, so a missing or negative
    // level counts as 0. One with a requirement stays at -1 until ClickSpec reveals it.
    if ((!pSlot || pSlot->m_sidReqToReveal.IsNull()) && iLevel < 0)
        iLevel = 0;
    return iLevel;
}

int CPlayerAccount::GetSpecLevel(int iRace, const char* pszShortName) const
{
    return std::max(0, FindSpecLevel(iRace, pszShortName));
}

int CPlayerAccount::GetSpecState(int iRace, const char* pszShortName) const
{
    return FindSpecLevel(iRace, pszShortName) == -1 ? 0 : 2;
}

// One method serves two purchases: an unrevealed specialisation is revealed for gems, a revealed
// one gains a level for a star. The result is an error code, or an empty text when nothing stands
// in the way. With bCheckOnly the same tests run but nothing is bought.
const char* CPlayerAccount::ClickSpec(int iRace, const char* pszShortName, bool bCheckOnly)
{
    TItemSlot* pSlot = FindSlot(1, MakeSpecId(iRace, pszShortName), CQSID());
    if (!pSlot || MakeSpecId(iRace, pszShortName).IsNull())
        return "INVALID";
    const int iLevel = FindSpecLevel(iRace, pszShortName);
    // At the maximum the answer is the empty text too, so that text alone does not prove that a
    // level was added.
    if (iLevel >= pSlot->m_iMaxStars)
        return "";
    if (!pSlot->m_sidReqToReveal.IsNull()) {
        const TItemSlot* pRequired = FindSlot(1, pSlot->m_sidReqToReveal, CQSID());
        if (!pRequired)
            return "INVALID";
        // The required specialisation only has to be revealed; level 0 is enough.
        if (FindSpecLevel(iRace, pRequired->m_sSpecName.GetText()) < 0)
            return "PREDNOTREV";
    }
    if (iLevel >= 0) {
        // No star count is reduced below: raising the level is what spends the star, as
        // GetSpentStars adds up the levels.
        if (GetAvailableStars(iRace) <= 0)
            return "NOSTARS";
        if (GetSpentStars(iRace) < pSlot->m_iReqStars)
            return "NOREQSTARS";
        if (bCheckOnly)
            return "";
    } else {
        if (GetGems() < pSlot->m_iRevealGems)
            return "NOGEMS";
        if (bCheckOnly)
            return "";
        m_pData->SetInt(SlotKey("gems"), GetGems() - pSlot->m_iRevealGems);
    }
    CQVarObjectPtr spRace = SpecChild(iRace, true);
    // For a reveal, -1 becomes 0, the stored form of "revealed without stars"; for an upgrade, 1
    // becomes 2.
    if (spRace)
        spRace->SetInt(SlotKey(pszShortName), iLevel + 1);
    // A fresh reveal gives level 0, which the slot holds as NO_LEVEL. The slot is updated along
    // with the stored level so that the next star count is right.
    pSlot->m_ucLevel = SpecSlotLevel(iLevel + 1);
    pSlot->RebuildItem();
    Save();
    return "";
}

// Gives back the stars of one race for a gem price. Every check that can refuse comes before the
// first write, so a refusal costs nothing.
bool CPlayerAccount::ResetSpecs(int iRace)
{
    const int iCost = ItemConst("gems_to_reset", 1);
    if (GetGems() < iCost || !m_pData->GetChild(CQSIDLookup("spec"), false))
        return false;
    // Without the race's own entry there is nothing to reset: no gems go.
    CQVarObjectPtr spRace = SpecChild(iRace, false);
    if (!spRace)
        return false;
    // The names are gathered first and written afterwards, so the tree does not change while the
    // iterator walks it.
    std::vector<CQSID> reset;
    CQVarIterator* pChain = nullptr;
    spRace->CreateIterator(pChain);
    while (pChain) {
        int iLevel = 0;
        // Only levels of 0 and above are reset, and they go to 0, not -1: what was revealed stays
        // revealed and keeps giving its stars.
        if (!pChain->GetVarObject() && spRace->GetInt(pChain->GetName(), iLevel) && iLevel >= 0)
            reset.push_back(pChain->GetName());
        CQVarIterator::NextVisible(pChain);
    }
    for (const CQSID& sidName : reset)
        spRace->SetInt(sidName, 0);
    m_pData->SetInt(SlotKey("gems"), GetGems() - iCost);
    // Has to follow the writes above, since it copies the stored levels into the slots; until then
    // GetSpentStars would still count the old ones.
    RefreshItems();
    Save();
    return true;
}

void CPlayerAccount::SaveSlots(CQVarObject& kTarget) const
{
    CQVarObjectPtr spSlots = kTarget.GetChild(SlotKey("slots"), true);
    if (!spSlots)
        return;
    int i = 1;
    for (const TItemSlot& kSlot : GetSlotTable()) {
        // Recycle slots are passed over before the counter moves, so they leave no gap in the
        // numbers.
        if (kSlot.m_sidKind == RecycleKind())
            continue;
        // An empty child is created even for a slot with nothing to save, because LoadSlots stops
        // at the first missing number and would lose everything after it.
        CQVarObjectPtr spChild = spSlots->GetChild(CQSID::FromNumber(i++), true);
        if (!spChild || !kSlot.GetItem() || kSlot.m_bSpec || kSlot.m_bInspect)
            continue;
        spChild->SetSID(SlotKey("repo"), kSlot.m_sidKind);
        SetVarChar(static_cast<uint8_t>(kSlot.m_iIndex), *spChild, SlotKey("index"));
        SetVarChar(kSlot.m_ucLevel, *spChild, SlotKey("level"));
        spChild->SetSID(SlotKey("id"), kSlot.m_sidTemplate);
    }
}

void CPlayerAccount::LoadSlots(CQVarObject& kSource)
{
    CQVarObjectPtr spSlots = kSource.GetChild(CQSIDLookup("slots"), false);
    if (!spSlots)
        return;
    // The child number only drives the loop; the slot is found by the stored kind and index, so a
    // table in another order still loads correctly.
    for (int i = 1; i <= static_cast<int>(GetSlotTable().size()); ++i) {
        CQVarObjectPtr spChild = spSlots->GetChild(CQSID::FromNumber(i), false);
        if (!spChild)
            break;
        // Kinds and templates are looked up only: a file names no new id.
        CQSID sidKind, sidType, sidTemplate;
        spChild->GetSID(CQSIDLookup("repo"), sidKind, false);
        spChild->GetSID(CQSIDLookup("type"), sidType, false);
        spChild->GetSID(CQSIDLookup("id"), sidTemplate, false);
        int iIndex = 0, iLevel = 0, iSeed = 0;
        spChild->GetInt(CQSIDLookup("index"), iIndex);
        spChild->GetInt(CQSIDLookup("level"), iLevel);
        spChild->GetInt(CQSIDLookup("seed"), iSeed);
        // Levels are written as chars: -1 is the 255 of no level.
        const uint8_t ucLevel = iLevel < 0 ? uint8_t(CItem::NO_LEVEL) : static_cast<uint8_t>(std::min(iLevel, MAX_ITEM_LEVEL));
        TItemSlot* pSlot = sidKind.IsNull() ? nullptr : FindSlot(iIndex, sidKind, sidType);
        // Specialisation slots get their level from the "spec" data and not from here.
        if (!pSlot || pSlot->m_bSpec)
            continue;
        pSlot->m_sidTemplate = sidTemplate;
        pSlot->m_iSeed = iSeed;
        // For other kinds the saved level is ignored and the slot keeps the one it has from the
        // table.
        if (sidKind == CommanderKind())
            pSlot->m_ucLevel = ucLevel;
        pSlot->RebuildItem();
    }
}

// Shows another player's profile in the inspection slots: clears them, copies the items to the
// slots whose kind has the "INSPECT_" prefix, then reads the specialisation levels from
// "userdata". The account's own slots are not touched.
void CPlayerAccount::ReadInspectData(CQVarObject& kOther)
{
    for (TItemSlot& kSlot : GetSlotTable()) {
        if (!kSlot.m_bInspect)
            continue;
        if (kSlot.m_bSpec)
            kSlot.m_iGiveStars = 0;
        else
            DestroyItem(&kSlot);
    }
    if (CQVarObjectPtr spSlots = kOther.GetChild(CQSIDLookup("slots"), false)) {
        for (int i = 1; i <= static_cast<int>(GetSlotTable().size()); ++i) {
            CQVarObjectPtr spChild = spSlots->GetChild(CQSID::FromNumber(i), false);
            if (!spChild)
                break;
            CQSID sidKind, sidType, sidTemplate;
            spChild->GetSID(CQSIDLookup("repo"), sidKind, false);
            if (sidKind.IsNull())
                continue;
            spChild->GetSID(CQSIDLookup("type"), sidType, false);
            spChild->GetSID(CQSIDLookup("id"), sidTemplate, false);
            int iIndex = 0, iSeed = 0;
            spChild->GetInt(CQSIDLookup("index"), iIndex);
            spChild->GetInt(CQSIDLookup("seed"), iSeed);
            CQString strInspect;
            strInspect.Format("INSPECT_%s", sidKind.GetText().GetText());
            // A saved kind "HEAD" would go to "INSPECT_HEAD" at the same index; kinds without such
            // a counterpart are skipped.
            TItemSlot* pSlot = FindSlot(iIndex, CQSIDLookup(strInspect.GetText()), sidType);
            if (!pSlot || pSlot->m_bSpec)
                continue;
            pSlot->m_sidTemplate = sidTemplate;
            pSlot->m_iSeed = iSeed;
            pSlot->RebuildItem();
        }
    }
    CQVarObjectPtr spUser = kOther.GetChild(CQSIDLookup("userdata"), false);
    CQVarObjectPtr spSpec = spUser ? spUser->GetChild(CQSIDLookup("spec"), false) : CQVarObjectPtr();
    if (!spSpec)
        return;
    // In race order like the "spec" keys, but these are the words used inside the slot kinds, so
    // the two lists must stay in step.
    const char* const apszHeads[RACES] = {"HUMAN", "MUTANT", "ALIEN"};
    for (int iRace = 1; iRace <= RACES; ++iRace) {
        CQVarObjectPtr spRace = spSpec->GetChild(CQSIDLookup(s_apszSlotRaceKeys[iRace - 1]), false);
        if (!spRace)
            continue;
        CQVarIterator* pChain = nullptr;
        spRace->CreateIterator(pChain);
        while (pChain) {
            int iLevel = 0;
            const CQSID sidName = pChain->GetName();
            if (!pChain->GetVarObject() && spRace->GetInt(sidName, iLevel)) {
                CQString strId;
                strId.Format("INSPECT_%s_SPEC%s", apszHeads[iRace - 1], sidName.GetText().GetText());
                if (TItemSlot* pSlot = FindSlot(1, CQSIDLookup(strId.GetText()), CQSID())) {
                    pSlot->m_ucLevel = SpecSlotLevel(iLevel);
                    // In inspection slots this field is a mark, 0 after the clearing above and 1
                    // once a level has been read. It cannot disturb the star count, as
                    // GetAvailableStars skips inspection slots.
                    pSlot->m_iGiveStars = 1;
                    pSlot->RebuildItem();
                }
            }
            CQVarIterator::NextVisible(pChain);
        }
    }
}
