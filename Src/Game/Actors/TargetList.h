#pragma once
// CTargetList: the enemies and allies an actor sees, each with the game time
// at which it lapses; the actor's "targets" parameter record. Entries keep
// their insertion order, which every choice below walks, so that all
// machines of a lockstep game choose alike.
//
// The three enemy choosers and EvaluateTarget, the one routine that ranks
// a candidate against the best found so far (computer choice and weapon
// fire both use it), live here too.
#include <array>
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Common/World/WorldObjectParams.h"
#include "Src/Game/Actors/Target.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQSID.h"

class Actor;
class CWorldObject;

struct TTargetEntry
{
    CTarget m_kTarget;
    TFixp m_fExpire{};
    // An enemy entry naming an object of the local player's faction slot.
    uint8_t m_bLocalPlayer = 0;
    // The faction of the named object when the entry was made (0: none or a
    // point), for the per-slot counts.
    uint8_t m_ucFaction = 0;
};

class CTargetList : public CWorldObject::TParams
{
    QCLASS_DECLARE(CTargetList)

public:
    using TEntries = std::list<TTargetEntry, CQSTLAllocator<TTargetEntry>>;
    enum : int { SLOT_COUNTS = 256 };

    explicit CTargetList(CWorldObject* pOwner = nullptr);
    ~CTargetList() override;
    CTargetList(const CTargetList&) = delete;
    CTargetList& operator=(const CTargetList&) = delete;

    char* ToString(char* pszBuffer, size_t uBufferSize) const override;
    // A target list belongs to one actor: a copy starts empty.
    TParams* Clone() override;

    TTargetEntry* FindEnemy(uint32_t hObject);
    // Nothing when the owner is an actor with the target's handle.
    void AddEnemy(const CTarget& kTarget, TFixp xExpire, bool bMerge);
    void AddAlly(const CTarget& kTarget, TFixp xExpire);
    // A merging add of an object that is listed already: moves the expiry of
    // its first entry; false, and nothing changed, when none names it.
    bool RefreshEnemy(uint32_t hObject, TFixp xExpire) { return Refresh(m_kEnemyIndex, hObject, xExpire); }
    bool RefreshAlly(uint32_t hObject, TFixp xExpire) { return Refresh(m_kAllyIndex, hObject, xExpire); }
    // Drops lapsed entries (now >= expiry) and object entries whose object is
    // gone or not targetable: the enemies first, then the allies.
    void RemoveExpired(TFixp xNow);
    // Drops the enemy entry of the object, when there is one.
    void RemoveEnemy(uint32_t hObject);
    // Drops the object entries whose object exists and lies outside the
    // area's test (true = inside).
    using TAreaTest = bool (*)(const Vec3& kPoint, void* pArea);
    void RemoveOutsideArea(TAreaTest pfnContains, void* pArea);
    void Clear();
    CQString Dump() const;

    CWorldObject* GetOwner() const { return m_pOwner; }
    void SetOwner(CWorldObject* pOwner) { m_pOwner = pOwner; }
    const TEntries& GetEnemies() const { return m_lstEnemies; }
    const TEntries& GetAllies() const { return m_lstAllies; }

    // Entries of every list whose object belongs to the local player's slot.
    static int s_nLocalPlayerEntries;
    // Enemy entries of every list by the faction of the object they name.
    static int GetSlotEntries(int iFaction);

private:
    // The first entry of a list naming an object, and how many do.
    struct TFirstEntry
    {
        TEntries::iterator m_it;
        int m_nEntries = 0;
    };
    // The entries by the handle they name (never 0): open addressing with
    // linear probing; a lookup never depends on the table's layout.
    class TIndex
    {
    public:
        TFirstEntry* Find(uint32_t hObject);
        // The record of the handle, made with no entries when new.
        TFirstEntry& Insert(uint32_t hObject);
        void Erase(uint32_t hObject);
        void Clear();

    private:
        struct TSlot
        {
            uint32_t m_hObject = 0;
            TFirstEntry m_kFirst;
        };
        size_t Home(uint32_t hObject) const;
        void Grow();
        std::vector<TSlot> m_vecSlots;
        size_t m_uUsed = 0;
    };

    static bool Refresh(TIndex& kIndex, uint32_t hObject, TFixp xExpire);
    static void MergeExpiry(TTargetEntry& kEntry, TFixp xExpire);
    void AddEntry(TEntries& lstEntries, TIndex& kIndex, const CTarget& kTarget, TFixp xExpire, bool bMerge, bool bEnemy);
    // Erases the entry and keeps the index; the entry after it.
    static TEntries::iterator Erase(TEntries& lstEntries, TIndex& kIndex, TEntries::iterator it);
    static void Forget(const TTargetEntry& kEntry);
    static void ClearEntries(TEntries& lstEntries);

    CWorldObject* m_pOwner = nullptr;   // not counted: the list dies with it
    TEntries m_lstEnemies;
    TEntries m_lstAllies;
    // The object entries by handle, beside the lists' order.
    TIndex m_kEnemyIndex;
    TIndex m_kAllyIndex;
    static std::array<int, SLOT_COUNTS> s_anSlotEntries;
};

// What EvaluateTarget asks of a weapon controller.
class ITargetWeapon
{
public:
    virtual CQSID GetControllerId() = 0;
    virtual TFixp GetMinRange() = 0;
    virtual TFixp GetRange() = 0;
    virtual int GetFaceTarget() = 0;
    // The game time of the last shot ("last_shot").
    virtual TFixp GetLastShot() = 0;
    // True when the owner's current state is a fight state firing this weapon.
    virtual bool IsFiredByFightState() = 0;
    // The mode of the weapon's aiming controller; -1 without one.
    virtual int GetAimingMode() = 0;
    // Points the aiming controller at the target and computes its aiming;
    // returns the aiming error (0: it can reach the target).
    virtual TFixp AimAt(const CTarget& kTarget) = 0;
    virtual TFixp GetMaxAimTime() = 0;

protected:
    ~ITargetWeapon() = default;
};

// The computer players' interest regions, as the region pass of
// ChooseEnemyAI reads them; none is installed until they exist.
class IInterestRegions
{
public:
    // The region the actor belongs to; -1 for none.
    virtual int GetActorRegion(Actor& kActor) = 0;
    // The 800-unit sector containing the point.
    virtual int GetSectorAt(const Vec3& kPoint) = 0;
    virtual bool IsRegionInSector(int iRegion, int iSector) = 0;
    virtual void GetSectorRegions(int iSector, std::vector<int>& out) = 0;
    virtual void GetRegionObjects(int iRegion, std::vector<uint32_t>& out) = 0;

    static IInterestRegions* GetCurrent();
    static void SetCurrent(IInterestRegions* pRegions);

protected:
    ~IInterestRegions() = default;
};

// The running best of EvaluateTarget: starts as no target, 0, ready, 0.
struct TTargetBest
{
    bool m_bHas = false;
    CTarget m_kTarget;
    int m_iPriority = 0;
    bool m_bReady = true;
    TFixp m_xScore{};
};

// True when the candidate became the best (stored with its priority,
// readiness and score); false leaves the best unchanged.
bool EvaluateTarget(CWorldObject* pOwner, ITargetWeapon* pWeapon, const CTarget& kCandidate, TTargetBest& kBest);

// The per-pair offset in [-300, 0] added to object scores: it depends only
// on the two handles, so every machine ranks alike.
int TargetHandleJitter(uint32_t hObject, uint32_t hOwner);
// The assault bot's score: 1 to 100, from the object and the time of the
// weapon's last shot.
int AssaultBotScore(uint32_t hObject, TFixp xLastShot);

// The choosers: null at once when the list's owner is not an actor.
Actor* FindNearestListedEnemy(CTargetList& kList, const Vec3& kCentre, TFixp& xOutDistance, TFixp xRange, TFixp xCone);
Actor* ChooseEnemyAI(CTargetList& kList, const Vec3& kCentre, TFixp xRange, TFixp xCone);
Actor* FindListedEnemy(CTargetList& kList, const Vec3& kCentre, TFixp xRange, TFixp xCone);
