/*
 * Keeps an owner's enemies and allies as expiring entries and picks targets from the enemies. A
 * hash index per list maps an object's handle to its first entry and its entry count, so finding
 * an object needs no walk. Entries must come and go through AddEntry, Erase and ClearEntries,
 * which keep the shared static counters in step. Expiry is applied by RemoveExpired alone; the
 * choosers do not look at it. ChooseEnemyAI hands its candidates one by one to EvaluateTarget,
 * which carries the best so far in a TTargetBest.
 */
#include "Src/Game/Actors/TargetList.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/MapUtilities.h"
#include "Src/Common/World/GameObjectServices.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/ActorRelations.h"
#include "library/foundation/CQString.h"

// Both counters are shared by all lists: AddEntry raises them and Forget lowers them.
int CTargetList::s_nLocalPlayerEntries = 0;
std::array<int, CTargetList::SLOT_COUNTS> CTargetList::s_anSlotEntries{};

namespace
{
// The largest finite float. It is the starting distance of the nearest search and an expiry that
// MergeExpiry treats specially.
const TFixp kFltMax = FixpFromBits(0x7F7FFFFFu);
IInterestRegions* s_pInterestRegions = nullptr;

// The three products of the handle jitter, in 32-bit unsigned arithmetic.
// The shift keeps bits 16 to 30 after the mask, so it does not matter whether
// it is taken as arithmetic or logical; it is written without a signed shift.
uint32_t MixedBits(uint32_t uFirst, uint32_t uSecond)
{
    // Unsigned arithmetic wraps modulo 2^32, which the mixing relies on; the result lies in 0 to
    // 32767.
    uint32_t u = uFirst * 214013u + 2531011u;
    u ^= uSecond;
    u *= static_cast<uint32_t>(-335050395);
    return (u >> 16) & 0x7FFFu;
}

uint32_t HandleOf(CWorldObject* pObject)
{
    // The qualified call takes CMapObject's own GetHandle, not an override. An object that is null
    // after the cast gives 0, the same value as no object.
    CMapObject* pMapObject = CMapObject::DynamicCast(pObject);
    return pMapObject ? pMapObject->CMapObject::GetHandle() : 0u;
}

bool SamePoint(const Vec3& a, const Vec3& b)
{
    // Compares bit patterns, not values, so 0 and -0 count as different points.
    return a.x.m_uBits == b.x.m_uBits && a.y.m_uBits == b.y.m_uBits && a.z.m_uBits == b.z.m_uBits;
}

bool EntryMatches(const TTargetEntry& kEntry, const CTarget& kTarget)
{
    // An object target matches by handle alone, whatever its point; a point target matches only
    // another point target at exactly the same place.
    if (kTarget.m_uHandle)
        return kEntry.m_kTarget.m_uHandle == kTarget.m_uHandle;
    return !kEntry.m_kTarget.m_uHandle && SamePoint(kEntry.m_kTarget.m_kPoint, kTarget.m_kPoint);
}

Actor* EntryActor(const TTargetEntry& kEntry)
{
    return kEntry.m_kTarget.m_uHandle ? CastToActor(ResolveHandle(kEntry.m_kTarget.m_uHandle)) : nullptr;
}

// The angle between the owner's facing and the direction to the object, in
// degrees, within the cone (a cone <= 0 is no test).
bool InCone(Actor& kOwner, CWorldObject& kObject, TFixp xCone)
{
    if (!(xCone > TFixp{}))
        return true;
    Vec3 kForward{};
    GetForwardVector(kOwner, kForward);
    Vec3Normalize(kForward);
    Vec3 kOwnerPos{};
    Vec3 kObjectPos{};
    kOwner.GetPos(kOwnerPos);
    kObject.GetPos(kObjectPos);
    Vec3 kDirection = Vec3Sub(kObjectPos, kOwnerPos);
    Vec3Normalize(kDirection);
    TFixp xDegrees{};
    // The cone is measured from the facing to one side: a cone of 45 accepts objects up to 45
    // degrees left or right, 90 in all.
    RadToDegExact(xDegrees, FixpAcos(Vec3Dot(kForward, kDirection)));
    return xDegrees <= xCone;
}

// Filters 1 and 2 of the choosers.
Actor* EnemyOf(Actor& kOwner, const TTargetEntry& kEntry)
{
    // Tested again at choosing time, because relations and targetability may have changed since
    // the entry was added.
    Actor* pObject = EntryActor(kEntry);
    if (!pObject || !IsEnemy(&kOwner, pObject) || !pObject->IsTargetable())
        return nullptr;
    return pObject;
}

// Filter 3: d is the distance from the centre to the object's edge.
bool InRange(Actor& kOwner, Actor& kObject, TFixp xDistance, TFixp xRange, bool bAttackRange)
{
    // A negative range switches the filter off. With bAttackRange, an object beyond xRange still
    // passes while the owner's attack range reaches it.
    if (xRange < TFixp{} || xDistance <= xRange)
        return true;
    return bAttackRange && DistanceBetweenObjects(kOwner, kObject) <= kOwner.GetAttackRange(&kObject);
}

bool IsNamed(CWorldObject* pObject, const char* pszName)
{
    CObjectDef* pDef = pObject ? pObject->GetDefinition() : nullptr;
    return pDef && std::strcmp(pDef->GetIdText().GetText(), pszName) == 0;
}

TFixp CurrentPower(Actor& kActor)
{
    return kActor.GetCurPower();
}
}  // namespace

// ------------------------------------------------------------ the list

CTargetList::CTargetList(CWorldObject* pOwner) : m_pOwner(pOwner)
{
    m_sidName = CQSID("targets", true);
}

CTargetList::~CTargetList()
{
    Clear();
}

CWorldObject::TParams* CTargetList::Clone()
{
    // The clone starts empty and without an owner. No entries are copied, so the shared counters
    // need no change.
    return new CTargetList(nullptr);
}

int CTargetList::GetSlotEntries(int iFaction)
{
    return iFaction >= 0 && iFaction < SLOT_COUNTS ? s_anSlotEntries[static_cast<size_t>(iFaction)] : 0;
}

void CTargetList::Forget(const TTargetEntry& kEntry)
{
    // Uses the faction and flag stored when the entry was added, not the object's present ones. An
    // object that changed sides in between is thus taken off the same counters it was put on.
    if (kEntry.m_bLocalPlayer)
        --s_nLocalPlayerEntries;
    if (kEntry.m_ucFaction)
        --s_anSlotEntries[kEntry.m_ucFaction];
}

void CTargetList::ClearEntries(TEntries& lstEntries)
{
    // Empties the list but not its index, which the caller must clear as well.
    for (const TTargetEntry& kEntry : lstEntries)
        Forget(kEntry);
    lstEntries.clear();
}

size_t CTargetList::TIndex::Home(uint32_t hObject) const
{
    // Multiplicative hash cut to the table size by a mask, which works only while the size is a
    // power of two. In a table of 64 slots handle 1 goes to slot 57 and handle 2 to slot 50.
    return static_cast<size_t>(hObject * 2654435769u) & (m_vecSlots.size() - 1);
}

CTargetList::TFirstEntry* CTargetList::TIndex::Find(uint32_t hObject)
{
    // An empty table has no valid mask, so it must be caught before probing.
    if (m_vecSlots.empty())
        return nullptr;
    const size_t uMask = m_vecSlots.size() - 1;
    // Linear probing: handles that share a home slot sit in the slots after it, wrapping at the
    // end. An empty slot proves that the handle is absent.
    for (size_t i = Home(hObject);; i = (i + 1) & uMask) {
        if (m_vecSlots[i].m_hObject == hObject)
            return &m_vecSlots[i].m_kFirst;
        if (m_vecSlots[i].m_hObject == 0)
            return nullptr;
    }
}

CTargetList::TFirstEntry& CTargetList::TIndex::Insert(uint32_t hObject)
{
    // The handle must not be 0, since 0 marks an empty slot. The returned reference holds only
    // until the next Insert or Erase, which may move slots.
    if (TFirstEntry* pFound = Find(hObject))
        return *pFound;
    // At most three quarters full, so that every probe ends at an empty slot.
    if (4 * (m_uUsed + 1) > 3 * m_vecSlots.size())
        Grow();
    // Taken after the possible Grow, which changes the size. With 64 slots the 49th handle
    // triggers it, as 4 * 49 = 196 exceeds 3 * 64 = 192.
    const size_t uMask = m_vecSlots.size() - 1;
    size_t i = Home(hObject);
    while (m_vecSlots[i].m_hObject != 0)
        i = (i + 1) & uMask;
    m_vecSlots[i].m_hObject = hObject;
    m_vecSlots[i].m_kFirst = TFirstEntry{};
    ++m_uUsed;
    return m_vecSlots[i].m_kFirst;
}

void CTargetList::TIndex::Erase(uint32_t hObject)
{
    if (m_vecSlots.empty())
        return;
    const size_t uMask = m_vecSlots.size() - 1;
    size_t i = Home(hObject);
    while (m_vecSlots[i].m_hObject != hObject) {
        if (m_vecSlots[i].m_hObject == 0)
            return;
        i = (i + 1) & uMask;
    }
    // Shift back the slots after it whose home lies at or before the hole.
    for (size_t j = (i + 1) & uMask; m_vecSlots[j].m_hObject != 0; j = (j + 1) & uMask) {
        const size_t uHome = Home(m_vecSlots[j].m_hObject);
        // Moves the entry at j when the hole at i lies on its probe path, that is when j is at
        // least as far from its home as from the hole. With 64 slots, a hole at 62 and an entry at
        // 1: home 61 gives 4 >= 3 and it moves; home 63 gives 2 < 3 and it stays, since a probe
        // from 63 would never see slot 62.
        if (((j - uHome) & uMask) >= ((j - i) & uMask)) {
            m_vecSlots[i] = m_vecSlots[j];
            i = j;
        }
    }
    // The last hole becomes truly empty. Because the chain was closed up first, Find can stop at
    // an empty slot and no marker for deleted slots is needed.
    m_vecSlots[i] = TSlot{};
    --m_uUsed;
}

void CTargetList::TIndex::Clear()
{
    m_vecSlots.clear();
    m_uUsed = 0;
}

void CTargetList::TIndex::Grow()
{
    std::vector<TSlot> vecOld;
    vecOld.swap(m_vecSlots);
    // Starting at 64 and doubling keeps the size a power of two, as Home and the probe masks
    // require.
    m_vecSlots.resize(vecOld.empty() ? 64 : 2 * vecOld.size());
    const size_t uMask = m_vecSlots.size() - 1;
    for (const TSlot& kSlot : vecOld) {
        if (kSlot.m_hObject == 0)
            continue;
        // The mask has changed, so each handle is placed again from its new home. The number of
        // used slots stays the same.
        size_t i = Home(kSlot.m_hObject);
        while (m_vecSlots[i].m_hObject != 0)
            i = (i + 1) & uMask;
        m_vecSlots[i] = kSlot;
    }
}

TTargetEntry* CTargetList::FindEnemy(uint32_t hObject)
{
    // Point entries have handle 0 and are not indexed, so a search for 0 walks the list and gives
    // the first of them.
    if (hObject) {
        TFirstEntry* pFirst = m_kEnemyIndex.Find(hObject);
        return pFirst ? &*pFirst->m_it : nullptr;
    }
    for (TTargetEntry& kEntry : m_lstEnemies)
        if (kEntry.m_kTarget.m_uHandle == hObject)
            return &kEntry;
    return nullptr;
}

CTargetList::TEntries::iterator CTargetList::Erase(TEntries& lstEntries, TIndex& kIndex, TEntries::iterator it)
{
    // The index is updated while the iterator is still valid; the list entry goes last. The return
    // value is the entry after it, so callers can erase while walking.
    if (const uint32_t hObject = it->m_kTarget.m_uHandle) {
        if (TFirstEntry* pFirst = kIndex.Find(hObject)) {
            TFirstEntry& kFirst = *pFirst;
            if (--kFirst.m_nEntries == 0) {
                kIndex.Erase(hObject);
            } else if (kFirst.m_it == it) {
                // The next entry naming the object becomes the first.
                auto next = std::next(it);
                // No end check is needed: new entries go to the back and the count is still above
                // zero, so another entry for this object must follow.
                while (next->m_kTarget.m_uHandle != hObject)
                    ++next;
                kFirst.m_it = next;
            }
        }
    }
    Forget(*it);
    return lstEntries.erase(it);
}

void CTargetList::AddEnemy(const CTarget& kTarget, TFixp xExpire, bool bMerge)
{
    // An actor is not listed as its own enemy.
    if (Actor* pOwner = CastToActor(m_pOwner))
        if (pOwner->CMapObject::GetHandle() == kTarget.m_uHandle)
            return;
    // With bMerge false the same object can be listed several times; the index then counts its
    // entries.
    AddEntry(m_lstEnemies, m_kEnemyIndex, kTarget, xExpire, bMerge, true);
}

void CTargetList::AddAlly(const CTarget& kTarget, TFixp xExpire)
{
    // Allies are merged on every add and take no part in the faction counters.
    AddEntry(m_lstAllies, m_kAllyIndex, kTarget, xExpire, true, false);
}

void CTargetList::MergeExpiry(TTargetEntry& kEntry, TFixp xExpire)
{
    // An expiry is only ever extended, so 10 merged with 8 stays 10. The exception is an entry at
    // kFltMax, which takes the new time even though it is earlier.
    if (kEntry.m_fExpire.m_uBits == kFltMax.m_uBits || xExpire > kEntry.m_fExpire)
        kEntry.m_fExpire = xExpire;
}

bool CTargetList::Refresh(TIndex& kIndex, uint32_t hObject, TFixp xExpire)
{
    // Touches only the object's first entry and adds nothing; false means a point target or an
    // object not listed.
    TFirstEntry* pFirst = hObject ? kIndex.Find(hObject) : nullptr;
    if (!pFirst)
        return false;
    MergeExpiry(*pFirst->m_it, xExpire);
    return true;
}

void CTargetList::AddEntry(TEntries& lstEntries, TIndex& kIndex, const CTarget& kTarget, TFixp xExpire, bool bMerge,
                           bool bEnemy)
{
    if (bMerge) {
        // The first matching entry: by the index for an object, else in order.
        TTargetEntry* pMatch = nullptr;
        if (kTarget.m_uHandle) {
            TFirstEntry* pFirst = kIndex.Find(kTarget.m_uHandle);
            pMatch = pFirst ? &*pFirst->m_it : nullptr;
        } else {
            for (TTargetEntry& kEntry : lstEntries)
                if (EntryMatches(kEntry, kTarget)) {
                    pMatch = &kEntry;
                    break;
                }
        }
        if (pMatch) {
            // Merging changes the expiry alone; the stored point, bounds and faction remain those
            // of the first add.
            MergeExpiry(*pMatch, xExpire);
            return;
        }
    }
    TTargetEntry kEntry;
    CopyTargetRecord(kEntry.m_kTarget, kTarget);
    kEntry.m_fExpire = xExpire;
    // Faction and local-player flag are fixed here for the entry's lifetime, so that Forget can
    // undo exactly what is counted below. Faction 0 is not counted by slot.
    if (bEnemy && kTarget.m_uHandle) {
        if (Actor* pObject = CastToActor(GetTargetObject(kTarget))) {
            const int iFaction = pObject->GetFaction();
            kEntry.m_ucFaction = static_cast<uint8_t>(iFaction);
            kEntry.m_bLocalPlayer = iFaction == IGameObjectServices::Get().GetLocalPlayerSlot() ? 1 : 0;
        }
    }
    if (kEntry.m_bLocalPlayer)
        ++s_nLocalPlayerEntries;
    if (kEntry.m_ucFaction)
        ++s_anSlotEntries[kEntry.m_ucFaction];
    lstEntries.push_back(kEntry);
    if (kTarget.m_uHandle) {
        // Only the first entry for an object sets the iterator; later ones just raise the count.
        // Stored iterators must survive other insertions and erasures in the list, so the
        // container type cannot be changed freely.
        TFirstEntry& kFirst = kIndex.Insert(kTarget.m_uHandle);
        if (kFirst.m_nEntries++ == 0)
            kFirst.m_it = std::prev(lstEntries.end());
    }
}

void CTargetList::RemoveExpired(TFixp xNow)
{
    for (const auto& [pList, pIndex] : {std::pair{&m_lstEnemies, &m_kEnemyIndex}, std::pair{&m_lstAllies, &m_kAllyIndex}}) {
        for (auto it = pList->begin(); it != pList->end();) {
            // An entry is dropped at the very moment of its expiry, not after it. Point entries go
            // by time alone; object entries also go when the object is gone or cannot be targeted.
            bool bDrop = xNow >= it->m_fExpire;
            if (!bDrop && it->m_kTarget.m_uHandle) {
                CMapObject* pObject = GetTargetObject(it->m_kTarget);
                bDrop = !pObject || !pObject->IsTargetable();
            }
            if (bDrop) {
                it = Erase(*pList, *pIndex, it);
            } else {
                ++it;
            }
        }
    }
}

void CTargetList::RemoveEnemy(uint32_t hObject)
{
    // Removes the first match only; further entries for the same object stay, and Erase moves the
    // index on to the next one.
    for (auto it = m_lstEnemies.begin(); it != m_lstEnemies.end(); ++it)
        if (it->m_kTarget.m_uHandle == hObject) {
            Erase(m_lstEnemies, m_kEnemyIndex, it);
            return;
        }
}

void CTargetList::RemoveOutsideArea(TAreaTest pfnContains, void* pArea)
{
    if (!pfnContains)
        return;
    for (const auto& [pList, pIndex] : {std::pair{&m_lstEnemies, &m_kEnemyIndex}, std::pair{&m_lstAllies, &m_kAllyIndex}}) {
        for (auto it = pList->begin(); it != pList->end();) {
            // Point entries and objects that no longer resolve are kept here; only an existing
            // object outside the area is dropped.
            CMapObject* pObject = it->m_kTarget.m_uHandle ? GetTargetObject(it->m_kTarget) : nullptr;
            Vec3 kPos{};
            if (pObject)
                pObject->GetPos(kPos);
            if (pObject && !pfnContains(kPos, pArea)) {
                it = Erase(*pList, *pIndex, it);
            } else {
                ++it;
            }
        }
    }
}

void CTargetList::Clear()
{
    // Lists and indexes must be emptied together, as the indexes hold iterators into the lists.
    ClearEntries(m_lstEnemies);
    ClearEntries(m_lstAllies);
    m_kEnemyIndex.Clear();
    m_kAllyIndex.Clear();
}

CQString CTargetList::Dump() const
{
    CQString strText;
    strText.Format("%s(%d)", GetClass()->m_pszName, static_cast<int>(HandleOf(m_pOwner)));
    strText.Append("\nEnemies:");
    for (const TTargetEntry& kEntry : m_lstEnemies)
        strText.Append("\n  ").Append(DescribeTarget(kEntry.m_kTarget).GetText());
    strText.Append("\nAllies:");
    for (const TTargetEntry& kEntry : m_lstAllies)
        strText.Append("\n  ").Append(DescribeTarget(kEntry.m_kTarget).GetText());
    return strText;
}

char* CTargetList::ToString(char* pszBuffer, size_t uBufferSize) const
{
    // Text longer than the buffer is cut and still terminated; a null buffer or zero size writes
    // nothing.
    if (pszBuffer && uBufferSize)
        std::snprintf(pszBuffer, uBufferSize, "%s", Dump().GetText());
    return pszBuffer;
}

IInterestRegions* IInterestRegions::GetCurrent()
{
    return s_pInterestRegions;
}

void IInterestRegions::SetCurrent(IInterestRegions* pRegions)
{
    // Only the pointer is kept and nothing here deletes it, so the caller must set null before the
    // object goes away.
    s_pInterestRegions = pRegions;
}

// ------------------------------------------------------------ evaluation

int TargetHandleJitter(uint32_t hObject, uint32_t hOwner)
{
    // Gives -300 to 0: mixed bits of 0 give -300, 300 gives 0 and 301 gives -300 again. The same
    // pair of handles yields the same value on each call, so owners spread over different targets
    // without changing their minds between evaluations.
    return static_cast<int>(MixedBits(hObject, hOwner) % 301u) - 300;
}

int AssaultBotScore(uint32_t hObject, TFixp xLastShot)
{
    // The last shot's time in hundredths is the second ingredient, so 2.5 becomes 250. The score,
    // 1 to 100, stays put for an object until the weapon fires again, then is dealt anew.
    const uint32_t uTime = static_cast<uint32_t>(FixpToIntTrunc(xLastShot * FixpFromInt(100)));
    return static_cast<int>(MixedBits(hObject, uTime) % 100u) + 1;
}

bool EvaluateTarget(CWorldObject* pOwner, ITargetWeapon* pWeapon, const CTarget& kCandidate, TTargetBest& kBest)
{
    // The one place that writes kBest. EvaluateTarget returns true exactly when the candidate has
    // replaced the best, so a caller passes the same kBest for candidate after candidate.
    auto Accept = [&](int iPriority, bool bReady, TFixp xScore) {
        kBest.m_bHas = true;
        CopyTargetRecord(kBest.m_kTarget, kCandidate);
        kBest.m_iPriority = iPriority;
        kBest.m_bReady = bReady;
        kBest.m_xScore = xScore;
        return true;
    };
    // 1. Set-up and validity.
    Actor* pOwnerActor = CastToActor(pOwner);
    CMapObject* pObject = kCandidate.m_uHandle ? ResolveHandle(kCandidate.m_uHandle) : nullptr;
    if (pObject && (pObject->GetStateBits() & CMapObject::STATE_DEAD))
        return false;
    Actor* pObjectActor = CastToActor(pObject);
    // The relation is tested only between two actors; points and objects that are not actors pass.
    if (pOwnerActor && pObjectActor && (!IsEnemy(pOwnerActor, pObjectActor) || !pObjectActor->IsTargetable()))
        return false;
    // 2. Weapon range.
    if (pWeapon && pOwner) {
        const TFixp xDistance = pObject ? DistanceBetweenObjects(*pOwner, *pObject)
                                        : DistanceToObjectEdge(kCandidate.m_kPoint, *pOwner);
        const TFixp xMinRange = pWeapon->GetMinRange();
        const CTarget* pCurrent = pOwnerActor ? pOwnerActor->GetTargetPoint() : nullptr;
        // For the target the owner already has, a weapon fired by the fight state checks only the
        // minimum range. Moving beyond the maximum range does not rule that target out.
        if (pWeapon->IsFiredByFightState() && pCurrent && pCurrent->m_uHandle == kCandidate.m_uHandle) {
            if (xMinRange > TFixp{} && xDistance < xMinRange)
                return false;
        } else if (!(xMinRange <= xDistance && xDistance <= pWeapon->GetRange())) {
            return false;
        }
    }
    // 3. Priority.
    const int iPriority = pObjectActor ? pObjectActor->GetTargetPriority(pOwnerActor) : 0;
    // 4. Readiness, and 5. the score.
    bool bReady = true;
    TFixp xScore{};
    bool bScored = false;
    if (pWeapon) {
        // In this mode the target is ready when AimAt returns zero or less, and the maximum aim
        // time stands in for the distance as score.
        if (pWeapon->GetAimingMode() == 3) {
            bReady = pWeapon->AimAt(kCandidate) <= TFixp{};
            xScore = pWeapon->GetMaxAimTime();
            bScored = true;
        } else {
            bReady = pWeapon->GetFaceTarget() != 0;
        }
    }
    if (!bScored && pOwner) {
        if (pObject) {
            xScore = DistanceBetweenObjects(*pOwner, *pObject);
            // Owners that are not mobs keep 1 and so count every object as in front.
            TFixp xDot = FixpFromInt(1);
            if (CastToMob(pOwner)) {
                Vec3 kFacing{};
                GetForwardVector(*pOwner, kFacing);
                // Height is removed from both vectors, so a target above or below is judged by its
                // horizontal direction.
                kFacing.z = TFixp{};
                Vec3Normalize(kFacing);
                Vec3 kOwnerCentre{};
                Vec3 kObjectCentre{};
                pOwner->GetCenter(kOwnerCentre);
                pObject->GetCenter(kObjectCentre);
                Vec3 kDirection = Vec3Sub(kObjectCentre, kOwnerCentre);
                kDirection.z = TFixp{};
                Vec3Normalize(kDirection);
                xDot = Vec3Dot(kFacing, kDirection);
            }
            const uint32_t hOwner = HandleOf(pOwner);
            // A dot product of 0.25 is about 75 degrees off the facing. In front, the jitter
            // lowers the score by up to 300; otherwise 500 is added. An enemy 400 away in front
            // with jitter -100 scores 300 and beats one 100 away behind, which scores 600, as the
            // lower score wins.
            if (xDot > FixpFromDouble(0.25))
                xScore += FixpFromInt(TargetHandleJitter(kCandidate.m_uHandle, hOwner));
            else
                xScore += FixpFromInt(500);
        } else {
            xScore = DistanceToObjectEdge(kCandidate.m_kPoint, *pOwner);
        }
    }
    // 6. The assault bot.
    if (pWeapon && pWeapon->GetControllerId() == CQSID("weapon", true) && IsNamed(pOwner, "AssaultBot") && pObject &&
        bReady)
        xScore = FixpFromInt(AssaultBotScore(kCandidate.m_uHandle, pWeapon->GetLastShot()));
    // 7. Readiness first for weapons that do not face their target.
    if (pWeapon && pWeapon->GetFaceTarget() == 0 && kBest.m_bHas) {
        // Decided before priority: for such a weapon a ready candidate replaces an unready best
        // even of higher priority.
        if (bReady && !kBest.m_bReady)
            return Accept(iPriority, bReady, xScore);
        if (!bReady && kBest.m_bReady)
            return false;
    }
    // 8. Priority.
    if (kBest.m_bHas && kBest.m_iPriority > iPriority)
        return false;
    // 9. The psi drain.
    if (IsNamed(pOwner, "StoneGhost")) {
        // Prefers targets whose power covers the drain. With a drain of 50, 60 beats 40, and 40
        // beats 30 as both fall short; 60 against 80 is left to the final comparison. Lower
        // priorities are already out, but a candidate of higher priority can still lose here.
        TFixp xDrain{};
        if (pOwnerActor)
            xDrain = GetVarOrDefault(pOwnerActor, TFixp{}, "drain_psi_amount");
        if (!kBest.m_bHas)
            return Accept(iPriority, bReady, xScore);
        Actor* pBestActor = CastToActor(ResolveHandle(kBest.m_kTarget.m_uHandle));
        // An actor is preferred to anything that has no power to compare.
        if (!pObjectActor) {
            if (pBestActor)
                return false;
        } else if (!pBestActor) {
            return Accept(iPriority, bReady, xScore);
        } else {
            const TFixp xBest = CurrentPower(*pBestActor);
            const TFixp xCandidate = CurrentPower(*pObjectActor);
            const bool bBestFull = xBest >= xDrain;
            const bool bCandidateFull = xCandidate >= xDrain;
            if (bBestFull && !bCandidateFull)
                return false;
            if (!bBestFull && bCandidateFull)
                return Accept(iPriority, bReady, xScore);
            if (!bBestFull && !bCandidateFull) {
                if (xCandidate > xBest)
                    return Accept(iPriority, bReady, xScore);
                if (xCandidate < xBest)
                    return false;
            }
        }
    }
    // 10. The final comparison.
    if (!kBest.m_bHas || iPriority > kBest.m_iPriority)
        return Accept(iPriority, bReady, xScore);
    // Priorities are equal from here on, so readiness decides next and the score last.
    if (bReady && !kBest.m_bReady)
        return Accept(iPriority, bReady, xScore);
    if (bReady != kBest.m_bReady)
        return false;
    // Strictly lower wins, so on a tie the candidate evaluated first stays.
    if (kBest.m_xScore > xScore)
        return Accept(iPriority, bReady, xScore);
    return false;
}

// ------------------------------------------------------------ the choosers

Actor* FindNearestListedEnemy(CTargetList& kList, const Vec3& kCentre, TFixp& xOutDistance, TFixp xRange, TFixp xCone)
{
    // Set before any return, so a null result comes with the largest distance.
    xOutDistance = kFltMax;
    Actor* pOwner = CastToActor(kList.GetOwner());
    if (!pOwner)
        return nullptr;
    Actor* pBest = nullptr;
    for (const TTargetEntry& kEntry : kList.GetEnemies()) {
        Actor* pObject = EnemyOf(*pOwner, kEntry);
        if (!pObject)
            continue;
        // Distance is measured from kCentre, which may differ from the owner's position, while the
        // cone and attack range are measured from the owner.
        const TFixp xDistance = DistanceToObjectEdge(kCentre, *pObject);
        if (!InRange(*pOwner, *pObject, xDistance, xRange, true) || !InCone(*pOwner, *pObject, xCone))
            continue;
        // Strictly nearer only: ties keep the earlier entry.
        if (!pBest || xDistance < xOutDistance) {
            pBest = pObject;
            xOutDistance = xDistance;
        }
    }
    return pBest;
}

Actor* FindListedEnemy(CTargetList& kList, const Vec3& kCentre, TFixp xRange, TFixp xCone)
{
    Actor* pOwner = CastToActor(kList.GetOwner());
    if (!pOwner)
        return nullptr;
    // An object listed twice enters twice and is that much likelier to be drawn.
    std::vector<Actor*> vecCandidates;
    for (const TTargetEntry& kEntry : kList.GetEnemies()) {
        Actor* pObject = EnemyOf(*pOwner, kEntry);
        if (!pObject)
            continue;
        const TFixp xDistance = DistanceToObjectEdge(kCentre, *pObject);
        if (InRange(*pOwner, *pObject, xDistance, xRange, true) && InCone(*pOwner, *pObject, xCone))
            vecCandidates.push_back(pObject);
    }
    if (vecCandidates.empty())
        return nullptr;
    if (vecCandidates.size() == 1 || !pOwner->GetMap())
        return vecCandidates.front();
    // Drawn only when there is a real choice and a map to draw from; otherwise the first candidate
    // in list order is returned. A draw of 7 among three candidates gives 7 % 3 = 1, the second.
    const uint32_t uDraw = pOwner->GetMap()->GetRandom("Src/Game/TargetList.cpp", __LINE__);
    return vecCandidates[uDraw % static_cast<uint32_t>(vecCandidates.size())];
}

Actor* ChooseEnemyAI(CTargetList& kList, const Vec3& kCentre, TFixp xRange, TFixp xCone)
{
    Actor* pOwner = CastToActor(kList.GetOwner());
    if (!pOwner)
        return nullptr;
    // 1. The owner's minimum range.
    const TFixp xMinRange = GetVarOrDefault(pOwner, TFixp{}, "min_range");
    // Shared by both passes, so a listed enemy must beat the best object found in the regions.
    TTargetBest kBest;
    // 2. The region pass.
    if (xRange == FixpFromInt(-69)) {
        // The range -69 is a special request for this pass. Being negative, it also lifts the
        // distance limit in the list pass below.
        if (IInterestRegions* pRegions = IInterestRegions::GetCurrent()) {
            Vec3 kPos{};
            pOwner->GetPos(kPos);
            const int iSector = pRegions->GetSectorAt(kPos);
            std::vector<int> vecRegions;
            const int iOwn = pRegions->GetActorRegion(*pOwner);
            // An owner with a region searches that one alone, and only if it lies in the sector
            // where the owner stands. A negative region means none, and the whole sector is
            // searched.
            if (iOwn >= 0) {
                if (pRegions->IsRegionInSector(iOwn, iSector))
                    vecRegions.push_back(iOwn);
            } else {
                pRegions->GetSectorRegions(iSector, vecRegions);
            }
            std::vector<uint32_t> vecHandles;
            for (int iRegion : vecRegions) {
                // Emptied for each region so that objects of the previous one are not evaluated
                // again.
                vecHandles.clear();
                pRegions->GetRegionObjects(iRegion, vecHandles);
                for (uint32_t hObject : vecHandles) {
                    Actor* pObject = CastToActor(ResolveHandle(hObject));
                    if (!pObject)
                        continue;
                    Vec3 kObjectCentre{};
                    pObject->GetCenter(kObjectCentre);
                    // EnemyOf is not needed here, as EvaluateTarget itself rejects actors that are
                    // not enemies or not targetable. Range, minimum range and cone are not applied
                    // in this pass.
                    EvaluateTarget(pOwner, nullptr, CTarget(pObject->CMapObject::GetHandle(), kObjectCentre, TFixp{}, TFixp{}), kBest);
                }
            }
        }
    }
    // 3. The list pass.
    const bool bMob = CastToMob(pOwner) != nullptr;
    for (const TTargetEntry& kEntry : kList.GetEnemies()) {
        Actor* pObject = EnemyOf(*pOwner, kEntry);
        if (!pObject)
            continue;
        // Unlike the other two choosers, this one does not let the owner's attack range admit an
        // object beyond xRange.
        if (xRange >= TFixp{} && DistanceToObjectEdge(kCentre, *pObject) > xRange)
            continue;
        if (xMinRange > TFixp{}) {
            if (DistanceBetweenObjects(*pOwner, *pObject) < xMinRange)
                continue;
        } else if (bMob) {
            // Without a minimum range, a mob skips enemies almost on top of it: closer, seen from
            // above, than 0.6 of its size. Size 100 gives 60, compared squared as 3600 to avoid a
            // root.
            Vec3 a{};
            Vec3 b{};
            pOwner->GetCenter(a);
            pObject->GetCenter(b);
            Vec3 kDelta = Vec3Sub(b, a);
            kDelta.z = TFixp{};
            TFixp xSize{};
            pOwner->GetSize(xSize);
            const TFixp xNear = FixpFromDouble(0.6) * xSize;
            if (Vec3SqrLength(kDelta) < xNear * xNear)
                continue;
        }
        if (!InCone(*pOwner, *pObject, xCone))
            continue;
        // Without a weapon there is no range test and every candidate is ready, so priority and
        // then score decide, apart from the power rule.
        EvaluateTarget(pOwner, nullptr, kEntry.m_kTarget, kBest);
    }
    // 4. The best object, when it still exists and is an actor.
    return kBest.m_bHas ? CastToActor(ResolveHandle(kBest.m_kTarget.m_uHandle)) : nullptr;
}

QCLASS_REGISTER(CTargetList, CWorldObject::TParams)
