#pragma once
// artifact: an actor that can be picked up. It carries a hidden
// environment changer that follows it and fades out when it goes, has a
// level ("level", 1 by default) and knows the unit picking it up.
#include <cstdint>

#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Buildings/WorkSubjects.h"

class CBaseEnvironmentChanger;

class artifact : public Actor, public IArtifact
{
    QCLASS_DECLARE(artifact)

public:
    bool SetVar(CQSID sidName, const CQVariant& in) override;
    bool LoadVars(CQVarObject& kTree) override;
    void Done() override;
    bool SetupModel() override;
    bool SetPos(const Vec3& p) override;
    bool Init(BaseMap* pMap, const Vec3& kPos, const char* pszModel, int iFaction) override;
    // The colour "artifact" of "selection_colors".
    void GetSelectionColor(float* pfOut) override;
    // The actor's table; while its picker picks it up, state "progress" and
    // the share of the pick-up time passed (0 to 1).
    void BuildStatsText(lua_State* L) override;

    // IArtifact. The picker is held by handle: a picker that is gone is none.
    Actor* GetPicker() override;
    void SetPicker(Actor* pPicker) override;

    // The changer's blended variables from the changer, others as the actor.
    virtual bool GetEnvVar(CQSID sidName, CQVariant& out);

    // Null once it is gone.
    CBaseEnvironmentChanger* GetChanger() const;
    int GetLevel() const { return m_iLevel; }

private:
    void CreateChanger();

    // By handle: a fading changer ends itself.
    uint32_t m_hChanger = 0;
    int m_iLevel = 1;
    uint32_t m_hPicker = 0;
};
