#pragma once
// The gameplay effects: CBaseEffect, the common keys, visuals and reactions
// of every kind, and the kinds themselves. Instant kinds do their work in
// Init or Start and refuse, so that CEffect::Create ends them at once; slow
// and stun stay in their target's effects controller, a spawn effect with a
// schedule stays registered with the map.
#include <cstdint>
#include <list>
#include <vector>

#include "Src/Game/Effects/Effect.h"
#include "library/foundation/CQString.h"

class Actor;
class BaseMap;
class CBaseFaction;
class CMapObject;
class CQVarObject;
struct TTagNode;
class TDamageInfo;

// The x of a target point that is not set.
extern const TFixp g_xNoPoint;

class CBaseEffect : public CEffect
{
    QCLASS_DECLARE(CBaseEffect)

public:
    CBaseEffect();
    ~CBaseEffect() override;

    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    void Destroy() override;
    uint32_t GetTargetHandle() const override { return m_hCreator; }
    uint32_t GetCreatorHandle() const { return m_hCreator; }

    void PlayVisuals(Vec3 kPoint);
    void ApplyReact(CWorldObject* pObject, TFixp xDuration);

    // The key from the definition, then from params (present ones override).
    bool ReadFixp(const char* pszKey, TFixp& x) const;
    bool ReadInt(const char* pszKey, int& i) const;
    bool ReadBool(const char* pszKey, bool& b) const;
    bool ReadId(const char* pszKey, CQSID& sid) const;
    CQVarObject* GetDefinition() const { return m_pTemplate ? m_pTemplate->GetDefinition() : nullptr; }

    CQVarObject* m_spReact = nullptr;          // one reference
    CQVarObject* m_spCreatorReact = nullptr;   // one reference
    CQSID m_kReact;
    CQSID m_kCreatorReact;
    CQString m_sAnim;
    CQString m_sMapAnim;
    CQString m_sSound;
    TFixp m_fScale{};
    TFixp m_fZOffset{};
    bool m_bCanCrit = false;
    bool m_bDiscardReact = false;
    uint32_t m_hCreator = 0;
    uint32_t m_hTarget = 0;
    Vec3 m_kTargetPos{};
    int32_t m_iGlobalAction = 0;
    uint8_t m_ucFaction = 0;
    CQVarObject* m_pParams = nullptr;   // Init's, valid during Init only
};

// A timed effect on one unit: statistic changes for its life, heal, power
// or damage at a tick interval, reactions, script calls and spawns on
// expiry. Buffs of one id stack on a target up to "stack_count"; the one
// that ends first gives way.
class CBuffEffect : public CBaseEffect
{
    QCLASS_DECLARE(CBuffEffect)

public:
    CBuffEffect();
    ~CBuffEffect() override;
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    void Destroy() override;
    bool Start() override;
    void Save(CQVarObject& kVars, bool bWithClass) override;
    void Dump(CQString& out) override;
    void OnEvent(const CQSID& sidEvent) override;
    int UpdateLogic(TFixp xTime, CEffectsController* pController) override;
    virtual void ApplyTick();
    virtual bool FilterDamage(TDamageInfo&) { return true; }
    // The heal of one tick: tick x amount / duration; a buff that never ticks
    // or lasts no time heals the whole amount.
    virtual bool ScaleHeal(TFixp& xAmount);

    // Elapsed part of the duration: 1 when it lasts no time, 0 for a buff
    // that never ends.
    TFixp GetProgress() const;
    // The fields Save wrote, back into this buff.
    void LoadSaved(CQVarObject& kVars);

    TFixp m_fTick;
    TFixp m_fLastTickTime{};
    TFixp m_fStartTime{};
    TFixp m_fEndTime{};
    CQSID m_kBuffId;
    CQSID m_kBuffType;
    CQVarObjectPtr m_spParams;
    uint32_t m_hBuffTarget = 0;
    bool m_bDestroyWhenCreatorDead = false;
    bool m_bDestroyWhenTargetDead = false;
    bool m_bImmediateTick = false;
    bool m_bDebuff = false;
    uint8_t m_ucCreatorFaction = 0;
    CQVarObjectPtr m_spContext1;
    CQVarObjectPtr m_spContext2;
};

// The buffs among the object's effects, in list order.
void CollectBuffs(CWorldObject* pObject, std::vector<CBuffEffect*>& out);

// Which effects an owner put on which targets, how many times, so that it
// takes exactly its own off again. The effects belong to their targets'
// controllers; every removal first checks that the effect is still
// registered and listed.
class CEffectApplications
{
public:
    struct TEffectApplication
    {
        uint32_t m_hTarget = 0;
        int32_t m_iMapId = 0;
        CEffect* m_pEffect = nullptr;
        int32_t m_iCount = 0;
    };

    void Add(CEffect* pEffect, CWorldObject* pTarget);
    void RemoveEffect(CWorldObject* pTarget, CEffect* pEffect);
    // Every record of the target (all with null), whatever its count.
    void Remove(CWorldObject* pTarget);
    // Drops the records whose effect is gone; true when none was.
    bool Update();
    const std::list<TEffectApplication>& GetApplications() const { return m_lstApplications; }

    std::list<TEffectApplication> m_lstApplications;
};

class CDamageEffect : public CBaseEffect
{
    QCLASS_DECLARE(CDamageEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    void ApplyDamage(TDamageInfo* pDamage, Actor* pActor);

    bool m_bShowDamage = false;
    int32_t m_iMaxUnits = 0;
};

class CHealEffect : public CBaseEffect
{
    QCLASS_DECLARE(CHealEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
};

class CPowerBurnEffect : public CBaseEffect
{
    QCLASS_DECLARE(CPowerBurnEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
};

// Multiplies one actor's "speed" for a time; an area slow makes one effect
// per slowed actor.
class CSlowEffect : public CBaseEffect
{
    QCLASS_DECLARE(CSlowEffect)

public:
    struct TSlowed
    {
        uint32_t m_hActor = 0;
        TFixp m_fSpeed{};
    };

    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;
    void Destroy() override;
    int UpdateLogic(TFixp xTime, CEffectsController* pController) override;

    TFixp m_fMultiplier{};
    TFixp m_fEndTime{};
    std::vector<TSlowed> m_kSlowed;

private:
    bool m_bStarted = false;
};

class CStunEffect : public CBaseEffect
{
    QCLASS_DECLARE(CStunEffect)

public:
    ~CStunEffect() override;
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;
    void Destroy() override;
    int UpdateLogic(TFixp xTime, CEffectsController* pController) override;

    Actor* m_pTarget = nullptr;
    TFixp m_fTickDamage{};
    CQSID m_kDamageType;
    CQVarObject* m_spDamage = nullptr;   // one reference
    TFixp m_fTickInterval{};
    TFixp m_fDuration{};
    TFixp m_fLastTick{};
    int32_t m_iTicksLeft = 0;
    uint32_t m_kListPos = 0;
    uint32_t m_hAttacker = 0;
    uint32_t m_hStunned = 0;
};

class CCleanseEffect : public CBaseEffect
{
    QCLASS_DECLARE(CCleanseEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
};

class CTeleportEffect : public CBaseEffect
{
    QCLASS_DECLARE(CTeleportEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
};

class CAnimEffect : public CBaseEffect
{
    QCLASS_DECLARE(CAnimEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;

    Vec3 m_kPos{};
};

class CMultiEffect : public CBaseEffect
{
    QCLASS_DECLARE(CMultiEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    static void ApplyEpicenter(const TEffectTarget& kTarget, CQObject* pCreator, TFixp xRadius, CQVarObject* pBlock);
};

class CSetEffect : public CBaseEffect
{
    QCLASS_DECLARE(CSetEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    static bool IsEffectEntry(const CQSID& sidName);
};

class CMeleeMultiEffect : public CBaseEffect
{
    QCLASS_DECLARE(CMeleeMultiEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
};

class CSpawnEffect : public CBaseEffect
{
    QCLASS_DECLARE(CSpawnEffect)

public:
    struct TScheduled
    {
        CQSID m_kDefinition;
        CQVarObjectPtr m_spParams;
        TFixp m_fTime{};
    };

    ~CSpawnEffect() override;
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;
    int UpdateLogic(TFixp xTime, CEffectsController* pController) override;

    void SpawnEntry(CQVarObject* pBlock, TFixp xRange, bool bCopyTargetList, bool bExactLocation);
    void ScheduleSpawns(const std::vector<CQVarObjectPtr>& vecBlocks);
    void DespawnPrevious();
    void RecordOneTimeSpawn(CMapObject* pObject);
    void CallMapLua(Actor* pActor);
    CQString GetGroupKey() const;

    CQVarObject* m_pKeptParams = nullptr;   // one reference
    Vec3 m_kSpawnPos{};
    TFixp m_fStartTime{};
    TFixp m_fDuration{};
    TFixp m_fRange{};
    std::vector<TScheduled> m_kSchedule;
    uint8_t m_ucSpawnFaction = 0;
    CQSID m_kSpawnPrg;
    CQSID m_kCallMapLua;
    CQVarObjectPtr m_spSpawnPrgParams;
    bool m_bOneTimeOnly = false;

private:
    // What a created object gets (SpawnEntry's steps after the creation).
    void FinishSpawn(CMapObject* pObject, TFixp xRange, bool bCopyTargetList, bool bSeekPlace);
};

// Forgets the creator's one-time spawn group when it leaves its owner.
class CCleanAutoSpawnsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CCleanAutoSpawnsController)

public:
    CCleanAutoSpawnsController() = default;
    CCleanAutoSpawnsController(const CQString& sKey, uint8_t ucFaction) : m_sKey(sKey), m_ucFaction(ucFaction) {}
    void SetOwner(CWorldObject* pOwner) override;

    CQString m_sKey;
    uint8_t m_ucFaction = 0;
};

class CAreaEffect : public CEffect
{
    QCLASS_DECLARE(CAreaEffect)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;

    Vec3 m_kPos{};
    uint32_t m_hCreator = 0;
    CQObject* m_pCreator = nullptr;   // not counted; used when the handle is 0
    CQVarObject* m_pParams = nullptr; // one reference
    ~CAreaEffect() override;
};

// The first effect of exactly that class in the object's controller.
CSlowEffect* FindSlowEffect(CWorldObject* pObject);
CStunEffect* FindStunEffect(CWorldObject* pObject);
CQObject* CastToController(CQObject* pObject);
CBaseEffect* CastToBaseEffect(CQObject* pObject);
CCleanAutoSpawnsController* CastToCleanAutoSpawnsController(CQObject* pObject);

// An effect a creator received started that attached nowhere and is not
// registered with the map: destroyed and deleted, so that nothing is lost.
void DisposeStartedEffect(CEffect* pEffect);
// Init and Start of an effect made by the caller, as the composite kinds
// run them; a refused or unattached effect is deleted.
void RunSubEffect(CEffect* pEffect, CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams,
                  TEffectTarget* pTarget);

// The faction's counters of a global action, kept among its variables.
enum class EGlobalActionStat { Damage, Healed, Kills };
void AddGlobalActionStat(CBaseFaction* pFaction, int32_t iAction, EGlobalActionStat eStat, int32_t iAmount);
int32_t GetGlobalActionStat(CBaseFaction* pFaction, int32_t iAction, EGlobalActionStat eStat);
// One-time spawn groups of a faction (key -> handles), kept among its
// variables.
bool HasSpawnGroup(CBaseFaction* pFaction, const CQString& sKey);
std::vector<uint32_t> GetSpawnGroup(CBaseFaction* pFaction, const CQString& sKey);
void AddToSpawnGroup(CBaseFaction* pFaction, const CQString& sKey, uint32_t hObject);
void ForgetSpawnGroup(CBaseFaction* pFaction, const CQString& sKey);

// The terrain tags under a point: "water" for a water cell, else the kind
// of the cell's terrain texture.
void GetTerrainTagsAt(BaseMap& kMap, const Vec3& kPos, std::vector<CQSID>& out);

// The localised text of the key formatted with the number (its one "%d"),
// as UTF-8; empty when the table has no text of that key.
CQString FormatLocalisedNumber(const char* pszKey, int iNumber);
