#pragma once
// CSpellCast: casting a spell, a "prepare" phase followed by a "finish"
// phase (each a CCompositeAnim, either may be missing). The spell's effect
// happens at the "action" text key, or at the start of the finish phase.
#include "Src/Common/Animation/CAnimation.h"

class CCompositeAnim;
class CQVarObject;

class CSpellCast : public CAnimation
{
    QCLASS_DECLARE(CSpellCast)

public:
    CSpellCast() = default;
    explicit CSpellCast(CQVarObject* pSpell);
    ~CSpellCast() override;

    virtual bool Start(CWorldObject* pObject, TFixp xTime);
    virtual void Stop();
    virtual bool PlayOn(CWorldObject* pObject, bool bStart);
    virtual TFixp CalcLength(CWorldObject* pObject);

    CQSID GetId() const override;
    void Update(TFixp xTime) override;
    TFixp GetLength() override;
    bool Play(TFixp xTime, bool bStart, bool bReset, TFixp xBlend) override;
    bool IsPlaying() override { return IsRunning(); }
    bool IsLooping() override { return false; }
    void SetLooping(bool) override {}
    TFixp GetSpeed() override { return m_xSpeed; }
    void SetSpeed(TFixp xSpeed) override;
    TFixp GetTextKeyTime(const char* pszKey, TFixp xAfter) override;
    CGBSequence* GetSequence() override;

    bool IsRunning() const { return !IsAnimTimeUnset(m_xStart); }
    CCompositeAnim* GetPrepare() const { return m_pPrepare; }
    CCompositeAnim* GetFinish() const { return m_pFinish; }

private:
    CCompositeAnim* m_pPrepare = nullptr;   // owned
    CCompositeAnim* m_pFinish = nullptr;    // owned
    TFixp m_xStart = AnimTimeUnset();
    TFixp m_xSpeed = g_fixpOne;
    CWorldObject* m_pOwner = nullptr;   // not counted; null while stopped
};
