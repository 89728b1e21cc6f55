#pragma once
// An engine-library property object attached to a scene object. Property
// objects do not travel through scene files: the record holds 4 bytes in
// their place and a loaded datum holds none.
#include "engine/scene/NiExtraData.h"
#include "library/foundation/CQVarObject.h"

class CNiVarObjectExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    CNiVarObjectExtraData() = default;
    explicit CNiVarObjectExtraData(CQVarObject* pvo) : m_pvo(pvo) {}

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // The same property object (by pointer).
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    CQVarObject* GetVarObject() const { return m_pvo.Get(); }
    void SetVarObject(CQVarObject* pvo) { m_pvo = CQVarObjectPtr(pvo); }

private:
    CQVarObjectPtr m_pvo;
};
