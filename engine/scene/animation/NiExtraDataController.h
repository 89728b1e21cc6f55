#pragma once
// The base of the controllers that animate the value of a named extra data of
// their target. The extra data is looked up by name whenever the target is
// set and after loading; without it nothing is written.
#include <cstdint>

#include "engine/scene/animation/NiSingleInterpController.h"
#include "library/foundation/CQSID.h"

class NiExtraData;

class NiExtraDataController : public NiSingleInterpController
{
    NI_DECLARE_CLASS()
public:
    ~NiExtraDataController() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    void PostLinkFromStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;
    void ProcessClone(NiCloneContext& context) override;

    void SetTarget(NiObjectNET* pTarget) override;
    // An object that carries extra data of the name (never for the null name).
    bool InterpTargetIsCorrectType(NiObjectNET* pkTarget) const override;
    // A copy of the name's text; null for the null name.
    const char* GetControllerKey() override;

    const CQSID& GetTargetDataName() const { return m_kTargetDataName; }
    // The extra data is looked up again on the current target.
    void SetTargetDataName(const CQSID& kName);
    NiExtraData* GetTargetData() const { return m_spTargetData; }

protected:
    NiExtraDataController() = default;
    explicit NiExtraDataController(const CQSID& kName) : m_kTargetDataName(kName) {}
    void CopyMembers(NiExtraDataController* pkDest, NiCloneContext& context);
    void LookUpTargetData();

    CQSID m_kTargetDataName;
    RefPtr<NiExtraData> m_spTargetData;
    char* m_pcID = nullptr;
};
