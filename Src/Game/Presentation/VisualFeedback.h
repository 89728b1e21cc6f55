#pragma once
// CVisualFeedback: decals that mark a place or an area while an action is
// aimed. Its definition holds "state" blocks, each listing decal settings of
// the decals manager (optionally "align"ed to another one's rotation) and
// colours; a switch places what the new state lists and is not there yet,
// fades what it no longer lists and recolours the rest. The decals follow
// the object and fade when it ends. Made by the local player's targeting
// only: an asynchronous object outside the lockstep bookkeeping.
#include <vector>

#include "Src/Common/World/GameObject.h"

class CVisualFeedback : public CGameObject
{
    QCLASS_DECLARE(CVisualFeedback)

public:
    CVisualFeedback() : CGameObject(true) {}
    ~CVisualFeedback() override = default;

    // "state" switches the state; "radius" also sizes the decals.
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    void Done() override;
    bool SetPos(const Vec3& p) override;
    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iRace) override;
    // False (state unchanged, decals gone) when the state has no block.
    virtual bool SetState(CQSID sidState);
    // "state": the current one; others are the game object's.
    virtual bool GetStateVar(CQSID sidName, CQVariant& out);

    CQSID GetState() const { return m_sidState; }
    const std::vector<int32_t>& GetDecalKeys() const { return m_DecalKeys; }
    float GetAreaRadius() const { return m_fRadius; }

private:
    // The key of this object's first live decal of that setting, or 0.
    int32_t FindDecal(CQSID sidSetting);

    CQSID m_sidState;
    std::vector<int32_t> m_DecalKeys;
    float m_fRadius = 0.0f;
};
