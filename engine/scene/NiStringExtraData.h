/*
 * Declares an extra data class that owns a single nullable text, handed out by pointer and
 * replaced as a whole.
 */
#pragma once
// A text.
#include "engine/scene/NiExtraData.h"

class NiStringExtraData : public NiExtraData
{
    NI_DECLARE_CLASS()
public:
    NiStringExtraData() = default;
    explicit NiStringExtraData(const char* pcValue) { SetValue(pcValue); }
    ~NiStringExtraData() override;

    NiObject* CreateClone(NiCloneContext& context) override;
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // Both texts null or both equal.
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Stores a copy (null stays null).
    void SetValue(const char* pcValue);
    // The pointer stays valid only until the next SetValue or LoadFromStream, or until the object
    // is destroyed.
    const char* GetValue() const { return m_pString; }

private:
    char* m_pString = nullptr;
};
