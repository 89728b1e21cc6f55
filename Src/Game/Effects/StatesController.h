#pragma once
// Program interruptions: a dstate buff makes its target unit run another
// unit program for the buff's life (a fear, a taunt). The unit's
// CStatesController saves the unit's own program when it attaches (the
// first interruption), runs the program of the best interruption at each
// update, and detaches, restoring the saved program, when none is left.
#include "Src/Common/Controllers/WorldObjectController.h"
#include "Src/Game/Effects/GameplayEffects.h"
#include "Src/Game/Script/LuaController.h"

class dstate : public CBuffEffect
{
    QCLASS_DECLARE(dstate)

public:
    bool Init(CEffectTemplate* pTemplate, CQObject* pCreator, CQVarObject* pParams, TEffectTarget* pTarget) override;
    bool Start() override;
    void Destroy() override;

    CQString m_sProgram;
    CQVarObjectPtr m_spProgramArgs;   // may be null
    TFixp m_fPriority{};
};

class CStatesController : public CWorldObject::CController
{
    QCLASS_DECLARE(CStatesController)

public:
    CStatesController();
    ~CStatesController() override;

    void SetOwner(CWorldObject* pOwner) override;
    // 1 while an interruption runs; 4 detaches the controller.
    int UpdatePhase2(float fTime) override;
    // Runs the interruption's program on the owner.
    void SetCurrent(dstate* pInterruption);

    dstate* m_pCurrent = nullptr;   // not owned: the owner's effects hold it
    TPrgSave m_kPrgSave;
};
