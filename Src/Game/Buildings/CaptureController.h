#pragma once
// CCaptureController: enemy units take over the object it is attached to by
// standing within "capture_radius" long enough ("capture_time") while no
// unit of another side stands within "guard_radius". "update_time" and
// "show_progress" are read and kept. While a capture runs a progress gauge
// of the kind "capture" reads "cur_progress" of "max_progress".
#include <cstdint>

#include "Src/Common/Controllers/WorldObjectController.h"

class CCaptureController : public CWorldObject::CController
{
    QCLASS_DECLARE(CCaptureController)

public:
    enum : int
    {
        STATE_IDLE = 0,
        STATE_CAPTURING = 1,
    };

    CCaptureController();
    ~CCaptureController() override;

    bool GetVar(CQSID sidName, CQVariant& out) override;
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool Attach(CWorldObject* pOwner, CQVarObject* pParams) override;
    int UpdatePhase2(float fTime) override;

    virtual void FindCapturer(TFixp xNow);
    virtual void ReadParams();
    virtual void ResetProgress();
    virtual void ShowProgress();
    virtual void HideProgress();

    int GetState() const { return m_iState; }
    uint8_t GetCapturer() const { return m_ucCapturer; }
    TFixp GetCaptureStart() const { return m_xCaptureStart; }
    TFixp GetGuardRadius() const { return m_xGuardRadius; }
    TFixp GetCaptureRadius() const { return m_xCaptureRadius; }
    TFixp GetUpdateTime() const { return m_xUpdateTime; }
    TFixp GetCaptureTime() const { return m_xCaptureTime; }
    bool GetShowProgress() const { return m_bShowProgress; }
    bool HasProgressDisplay() const { return m_pProgress != nullptr; }

protected:
    TFixp m_xGuardRadius;
    TFixp m_xCaptureRadius;
    TFixp m_xUpdateTime;
    TFixp m_xCaptureTime;
    bool m_bShowProgress = false;
    uint8_t m_ucCapturer = 0;
    int m_iState = STATE_IDLE;
    TFixp m_xCaptureStart{};
    void* m_pProgress = nullptr;   // the gauge, removed through the work subjects
};
