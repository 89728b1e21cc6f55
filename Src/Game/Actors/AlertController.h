#pragma once
// CAlertController: puts a unit into an alert pose while enemies are about
// (or, with "ally_seek_range", while no living ally is near). It plays
// "alert_in", loops "alert" and ends with "alert_out" once the reason has
// been gone for "timeout" seconds, and calls the unit's script method
// "alert_lua" when the alert starts and "retreat_lua" when it ends; the text
// the first returns reaches the second as "alert_return".
#include "Src/Common/Controllers/WorldObjectController.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQString.h"
#include "library/foundation/TFixp.h"

class CAlertController : public CWorldObject::CController
{
    QCLASS_DECLARE(CAlertController)

public:
    CAlertController();
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    int UpdatePhase2(float fTime) override;

    virtual bool Init();
    // A configured name the owner has no animation of fails with an "ERR"
    // line; a defaulted one is cleared.
    virtual bool ReadAnim(const char* pszName, CQSID& sidField, const char* pszDefault);

    // The owner's final removal: a due retreat method runs.
    void OnOwnerDeath();

    bool IsAlerted() const { return m_bAlerted; }
    const CQString& GetAlertReturn() const { return m_strAlertReturn; }

    CQSID m_kAlertIn;
    CQSID m_kAlertOut;
    CQSID m_kAlert;
    CQSID m_kAlertLua;
    CQSID m_kRetreatLua;
    CQString m_strAlertReturn;
    CQVarObjectPtr m_spAlertParams;
    CQVarObjectPtr m_spRetreatParams;
    TFixp m_fTimeout;
    TFixp m_fAlertTime;
    TFixp m_fLoopStart;
    bool m_bLayeredAnims = true;
    bool m_bAlerted = false;
    TFixp m_fAllySeekRange{};

private:
    bool AlertReason();
    void StartAnim(const CQSID& sidAnim, TFixp xNow);
    void StopAnim(const CQSID& sidAnim, TFixp xNow);
    void CallRetreat();
};
