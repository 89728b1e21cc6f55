#pragma once
// Animates one float of a named NiFloatsExtraData of its target; the default
// index -1 addresses none.
#include <cstdint>

#include "engine/scene/animation/NiExtraDataController.h"
#include "engine/scene/animation/NiValueInterpController.h"

class NiBlendFloatInterpolator;
class NiFloatInterpolator;

class NiFloatsExtraDataController
    : public NiTValueInterpController<float, NiFloatInterpolator, NiBlendFloatInterpolator, NiExtraDataController>
{
    NI_DECLARE_CLASS()
public:
    NiFloatsExtraDataController() = default;
    NiFloatsExtraDataController(const CQSID& kName, int32_t iIndex);
    ~NiFloatsExtraDataController() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void LinkFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    void Update(float fTime) override;
    // "<name>[<index>]"; null for the null name.
    const char* GetControllerKey() override;

    int32_t GetFloatsExtraDataIndex() const { return m_iFloatsExtraDataIndex; }

protected:
    // The addressed float; 0 when the index addresses none.
    void GetTargetValue(float& fValue) override;

private:
    // The addressed float of the extra data, or null.
    float* AddressedFloat() const;

    int32_t m_iFloatsExtraDataIndex = -1;
    char* m_pcFloatsID = nullptr;
};
