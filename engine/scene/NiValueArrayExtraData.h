#pragma once
// The shared body of the float and integer array kinds: an owned array of
// 4-byte values (instantiated for float and int32_t only).
#include <cstdint>

#include "engine/scene/NiExtraData.h"

template <class T>
class NiValueArrayExtraData : public NiExtraData
{
public:
    ~NiValueArrayExtraData() override;

    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // Equal counts; both without an array are equal, one without is not.
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    // Copies the values; null values or a count of 0 leave it empty.
    void SetArray(uint32_t uiSize, const T* pValues);
    // A new array of the count, contents unset (0 empties it).
    void SetCount(uint32_t uiSize);
    uint32_t GetSize() const { return m_uiSize; }
    T* GetArray() const { return m_pValue; }

protected:
    NiValueArrayExtraData() = default;
    // The element lines' label ("m_pfValue[i]") and format ("%s = %g").
    NiValueArrayExtraData(const char* pcLabel, const char* pcFormat) : m_pcLabel(pcLabel), m_pcFormat(pcFormat) {}
    void CopyArrayTo(NiValueArrayExtraData* pDest, NiCloneContext& context) const;

private:
    void Free();

    uint32_t m_uiSize = 0;
    T* m_pValue = nullptr;
    const char* m_pcLabel = "";
    const char* m_pcFormat = "";
};
