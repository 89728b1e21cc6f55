#pragma once
// CDecalsManager: short-lived map decals (footprints, scorch and hit marks)
// placed by named settings. Each decal grows from its start size to its
// grown size, turns, and fades at the end of its life; a setting's or a
// group's limit forces the oldest decal into a fast fade. Presentation only:
// it draws from the application's generator and tests the local camera, so
// its decals may differ between machines. The game database owns the one
// manager; the map drives it with its time and resets it when it goes.
#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "Src/Game/GameMap/IDecalsManager.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVarObject.h"
#include "library/foundation/FixpVector.h"

class BaseMap;
class CDecal;
struct TDecalDef;

class CDecalsManager : public CQVarObject, public IDecalsManager
{
    QCLASS_DECLARE(CDecalsManager)

public:
    struct TGroup;

    struct TSetting
    {
        CQSID m_sidId;
        int32_t m_iMaxDecals = 0;
        float m_fLifeTime = 20.0f;
        float m_fFadeTime = 5.0f;
        // Negative: never faded early.
        float m_fFastFade = 1.0f;
        // 0 or more: world units; negative: a factor of the definition's size.
        float m_fStartSize = -1.0f;
        float m_fGrownSize = -1.0f;
        float m_fGrowTime = 0.0f;
        float m_fSizeVariation = 0.0f;
        // Radians; negative asks for a random orientation.
        float m_fAngleDelta = 0.0f;
        float m_fAngleSpeed = 0.0f;
        int32_t m_iSkipInWater = 0;
        // Live decals of this setting that are not fading.
        int32_t m_iLive = 0;
        std::vector<TDecalDef*> m_Models;
        std::vector<TGroup*> m_Groups;
    };

    // A CQObject so that the database's group registration can hand it on.
    struct TGroup : CQObject
    {
        int32_t m_iMaxDecals = 0;
        std::vector<TSetting*> m_Settings;
    };

    struct TEntry
    {
        CDecal* m_pDecal = nullptr;   // the map's
        TSetting* m_pSetting = nullptr;
        // Negative -f: a fast fade started at time f.
        float m_fStart = 0.0f;
        float m_fScale = 1.0f;
        int32_t m_iKey = 0;
    };

    CDecalsManager();
    ~CDecalsManager() override;

    // The game database's manager, or null.
    static CDecalsManager* Get();

    // Forgets every live entry (the map deletes the decals themselves).
    virtual void Reset();
    // Null when the store has no "settings_id" and the name is empty.
    virtual TSetting* ParseSetting(CQVarObject& kStore, CQSID sidName);
    virtual TGroup* ParseGroup(CQVarObject& kStore);
    // Take ownership; false for null.
    virtual bool AddSetting(TSetting* pSetting);
    virtual bool AddGroup(TGroup* pGroup);
    virtual void Update(float fNow);
    virtual TSetting* FindSetting(CQSID sidId);
    // Null when refused (no model, water, off screen).
    virtual TEntry* SpawnDecal(const Vec3& kPosition, TSetting* pSetting, float fAngle, bool bCheckVisible,
                               TDecalDef* pDef, float fScale);
    virtual void RemoveDecal(TEntry* pEntry, bool bFade);
    virtual void RemoveDecalByKey(int32_t iKey, bool bFade);
    virtual TEntry* FindEntry(int32_t iKey);
    virtual void EnforceLimits(TSetting& kSetting);
    virtual void StartFade(TEntry& kEntry);
    virtual void EnforceGroupLimit(TGroup& kGroup);

    int32_t GroupLiveCount(const TGroup& kGroup) const;
    const std::list<TEntry*>& GetEntries() const { return m_Entries; }
    const std::vector<TSetting*>& GetSettings() const { return m_Settings; }
    float GetLastUpdateTime() const { return m_fLastUpdate; }

    // The database's hook for an entry of class "decal_settings": parses and
    // adds its definition, and marks the entry with the setting's id.
    bool AddDatabaseEntry(CQSID sidEntry, CQVarObject& kDefinition, CQVariant*& rpValue);

    // IDecalsManager: the map's time and spawns.
    void SetTime(float fTime) override { Update(fTime); }
    const void* FindTemplate(CQSID sidId) override { return FindSetting(sidId); }
    void Spawn(const Vec3& kPosition, const void* pTemplate, float fAngle, bool bCheckVisible, CQObject* pOwner,
               float fScale) override;
    CQObject* CreateGroup(CQSID sidName, const CQVariant& kValue) override;
    void RegisterGroup(CQObject* pGroup) override;

private:
    void DropEntry(TEntry* pEntry);
    void AnimateEntry(TEntry& kEntry, float fNow, float fStart, float fGrowEnd, float fFadeStart, float fEnd);

    std::vector<TSetting*> m_Settings;
    std::list<TEntry*> m_Entries;
    std::vector<TGroup*> m_Groups;
    float m_fLastUpdate = -1.0f;
    int32_t m_iNextKey = 1;
    std::map<int32_t, TEntry*> m_Keys;
};

// The game's decals manager, counted once; the first one made is the one
// SpawnSettingDecal uses.
IDecalsManager* CreateDecalsManager();
void ReleaseDecalsManager(IDecalsManager* pManager);

// A decal of the named setting at the position (angle < 0: random); false
// without a manager or the setting, or when the manager refuses it.
bool SpawnSettingDecal(const CQSID& sidSetting, const Vec3& kPosition, float fAngle, bool bCheckVisibility,
                       float fScale);
