#pragma once
// CAuraController: gives its owner one or more auras. At each aura's refresh
// interval the map objects in its range that pass its faction, tag and self
// filters and take the aura are marked as under it (their per-aura count
// rises) and those no longer confirmed are unmarked. What an aura does is
// left to subclasses, through OnTargetEnter and OnTargetLeave. Active,
// update phase 2.
#include <cstdint>
#include <map>
#include <vector>

#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class CMapObject;

class CAuraController : public CWorldObject::CController
{
    QCLASS_DECLARE(CAuraController)

public:
    struct TAura
    {
        CQSID m_sidName;
        TFixp m_xRefresh{};          // seconds; 0 refreshes every update
        TFixp m_xLastRefresh{};
        TFixp m_xRange{};            // negative: unlimited
        float m_afColor[3] = {-100.0f, -100.0f, -100.0f};
        bool m_bEnabled = true;
        CQSID m_sidFaction;          // "own", "ally", "enemy" or any other id
        bool m_bExcludeSelf = false;
        std::vector<CQSID> m_vecTags;
        CQVarObjectPtr m_spVars;
        bool m_bNonStackable = false;
    };

    // The target table's key. Ordered by handle, then by the aura's name
    // text, so every walk of the table is the same on every machine.
    struct TTargetKey
    {
        uint32_t m_uHandle;
        CQSID m_sidAura;
        bool operator<(const TTargetKey& k) const;
    };
    using TTargetMap = std::map<TTargetKey, uint8_t>;   // -> stamp

    CAuraController() { m_uFlags = uint32_t(CONTROLLER_ACTIVE) | CONTROLLER_PHASE2; }
    ~CAuraController() override = default;

    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    // Switching off clears every target first.
    void SetActive(bool bOn) override;
    // A change of owner clears every target first.
    void SetOwner(CWorldObject* pOwner) override;
    // 4 (detach) without an owner or with a dead one; else 0.
    int UpdatePhase2(float fTime) override;

    virtual bool IsAnyAuraEnabled() const { return m_ucEnabledCount != 0; }
    virtual void SetAuraEnabled(const CQSID& sidName, bool bOn);
    // With force every target is removed.
    virtual void UpdateTargets(TFixp xTime, bool bForce);
    virtual bool CanAffect(CMapObject& kObject, const CQSID& sidName);
    virtual bool IsTarget(CMapObject& kObject, const CQSID& sidName);
    virtual void SetTarget(CMapObject& kObject, const CQSID& sidName, bool bAdd);
    virtual TAura* FindAura(const CQSID& sidName);
    virtual void OnTargetEnter(CMapObject& /*kObject*/, const CQSID& /*sidName*/) {}
    virtual void OnTargetLeave(CMapObject& /*kObject*/, const CQSID& /*sidName*/) {}

    const std::vector<TAura>& GetAuras() const { return m_vecAuras; }
    const TTargetMap& GetTargets() const { return m_mapTargets; }
    uint8_t GetRefreshStamp() const { return m_ucStamp; }

private:
    void ReadAuras();
    TAura ReadAura(CQVarObject& kVars, const CQSID& sidName, bool bDefault);
    // The per-object test of a refresh; bool return keeps the walk going.
    void TestObject(CMapObject& kObject, TAura& kAura);
    static bool OnObjectInRange(CMapObject* pObject, void* pUser);

    TTargetMap m_mapTargets;
    uint8_t m_ucStamp = 0;
    uint8_t m_ucEnabledCount = 0;
    std::vector<TAura> m_vecAuras;
};

// The object registered under the stored handle; null for 0 or a stale one.
CQObject* ResolveHandleRef(const uint32_t* puHandle);
