#pragma once
// Two controllers that act on a timer: CPeriodicEffectsController creates
// effects on its owner at a fixed interval; CAutoDieController ends its
// owner after a time, after a time without enemies, or with its creator,
// optionally showing its progress in a gauge.
#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/TFixp.h"

class CPeriodicEffectsController : public CWorldObject::CController
{
    QCLASS_DECLARE(CPeriodicEffectsController)

public:
    CPeriodicEffectsController();
    // Fails unless "interval" > 0.
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    int UpdatePhase2(float fTime) override;

    TFixp m_fLastTime;
    TFixp m_fInterval{};
};

class CAutoDieController : public CWorldObject::CController
{
    QCLASS_DECLARE(CAutoDieController)

public:
    // Where the progress gauge lives (the selection display's); the gauge
    // reads "cur_progress" and "max_progress" from the controller. Without
    // hooks no gauge is shown.
    struct TGaugeHooks
    {
        void* (*m_pfnCreate)(CAutoDieController& kController, uint32_t hOwner) = nullptr;
        void (*m_pfnRemove)(void* pGauge) = nullptr;
    };
    static TGaugeHooks& GaugeHooks();

    CAutoDieController();
    ~CAutoDieController() override;
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    void SetActive(bool bOn) override;
    int UpdatePhase2(float fTime) override;
    bool GetVar(CQSID sidName, CQVariant& out) override;

    void* GetGauge() const { return m_pGauge; }

    TFixp m_fDieTime{};
    TFixp m_fStartTime{};
    TFixp m_fNoEnemyDespawnTime;
    TFixp m_fLastEnemyTime{};
    TFixp m_fDuration;
    bool m_bDieWithCreator = false;
    bool m_bWithDamage = false;
    bool m_bShowProgress = false;
    CQSID m_sidDeathEffect;

private:
    void ReadTimes();
    void CreateGauge();
    void RemoveGauge();
    int Die();

    void* m_pGauge = nullptr;
};
