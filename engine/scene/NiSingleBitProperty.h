#pragma once
// The shared body of the properties whose state is bit 0 of a u16 flags
// field (dither, shade, specular, wireframe). No class record of its own:
// each of them derives from NiProperty in scene files.
#include <cstdint>

#include "engine/scene/NiProperty.h"

class NiSingleBitProperty : public NiProperty
{
public:
    void LoadFromStream(NiSceneStream& stream) override;
    void SaveToStream(NiSceneStream& stream) override;
    // Bit 0 only.
    bool IsEqual(const NiObject* pOther) const override;
    void AppendDebugLines(DebugLineList& lines) const override;

    uint16_t GetFlags() const { return m_usFlags; }
    void SetFlags(uint16_t usFlags) { m_usFlags = usFlags; }

protected:
    // pcMember names bit 0 in the debug lines ("m_bDither").
    NiSingleBitProperty(uint16_t usFlags, const char* pcMember, bool bPropertyHeader)
        : m_usFlags(usFlags), m_pcMember(pcMember), m_bPropertyHeader(bPropertyHeader)
    {
    }
    bool GetBit() const { return (m_usFlags & 1) != 0; }
    void SetBit(bool bOn) { m_usFlags = (uint16_t)((m_usFlags & ~1u) | (bOn ? 1u : 0u)); }
    // For CreateClone: the base members and the flags.
    void CopyMembersTo(NiSingleBitProperty* pDest, NiCloneContext& context)
    {
        CopyMembers(pDest, context);
        pDest->m_usFlags = m_usFlags;
    }

private:
    uint16_t m_usFlags;
    const char* m_pcMember;
    bool m_bPropertyHeader;
};
