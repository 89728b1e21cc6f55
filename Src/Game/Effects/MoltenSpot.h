#pragma once
// CMoltenSpot: a patch of burning ground. It lays a glowing decal, shows
// flame and smoke attachments for a while, burns the actors within its
// radius and fades away. Its life is cut into five phases whose ends are
// drawn at Init from the map's lockstep generator, so every machine draws
// the same; the decal's angle, glow and fading are presentation.
//
// Vars read: "decal_id", "glow_min", "glow_max", "emittance1",
// "emittance2", "emittance_period", "flame_model", "smoke_model",
// "radius" (default 500), "dps" (default 0; its sub-object goes with each
// damage record).
#include "Src/Common/World/GameObject.h"

class CDecal;

class CMoltenSpot : public CGameObject
{
    QCLASS_DECLARE(CMoltenSpot)

public:
    CMoltenSpot();

    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace) override;
    bool Start() override;
    void Done() override;
    int32_t UpdatePhase2(TFixp xTime) override;
    using CGameObject::UpdatePhase2;
    void PostUpdate(float fTime) override;
    using CGameObject::PostUpdate;

    // 1 to 5 by the time since Init, 0 after the last phase.
    int GetPhase(float fTime) const;
    int GetStoredPhase() const { return m_iPhase; }
    // The phase ends, seconds after the start: t1 .. t5.
    float GetPhaseEnd(int iPhase) const { return m_afEnds[iPhase - 1]; }
    float GetStartTime() const { return m_fStartTime; }
    CDecal* GetDecal() const { return m_pDecal; }

private:
    void SetPhase(float fTime);
    void Burn(TFixp xTime);
    void LayDecal();
    void AnimateDecal(float fTime);

    float m_fStartTime = 0.0f;
    float m_afEnds[5] = {};
    int m_iPhase = 0;
    CDecal* m_pDecal = nullptr;   // the map's
};
