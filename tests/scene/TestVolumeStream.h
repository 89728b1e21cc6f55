#pragma once
// Volume records written to memory and read back through a scene stream,
// without a file around them, and a little-endian builder of hand-made
// records.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/scene/collision/NiBoundingVolume.h"
#include "tests/scene/TestKeyStream.h"

struct VolumeDeleter
{
    void operator()(BoundingVolume* pkVolume) const { delete pkVolume; }
};
using VolumePtr = std::unique_ptr<BoundingVolume, VolumeDeleter>;

inline std::vector<uint8_t> SaveVolume(const BoundingVolume& kVolume)
{
    SceneMemoryStream kMemory;
    KeyStream kStream;
    kStream.BeginSave(kMemory);
    kVolume.SaveToStream(kStream);
    const uint8_t* puc = reinterpret_cast<const uint8_t*>(kMemory.GetBuffer());
    return std::vector<uint8_t>(puc, puc + kMemory.GetSize());
}

// The volume read from the bytes, whether the reader failed and how many
// bytes it left.
struct LoadedVolume
{
    VolumePtr m_spVolume;
    bool m_bFailed = false;
    size_t m_uRemaining = 0;
};

inline LoadedVolume LoadVolume(const std::vector<uint8_t>& kBytes)
{
    KeyStream kStream;
    kStream.BeginLoad(kBytes.data(), kBytes.size(), NiStreamVersion(10, 4, 0, 1));
    LoadedVolume kLoaded;
    kLoaded.m_spVolume.reset(BoundingVolume::CreateFromStream(kStream));
    kLoaded.m_bFailed = kStream.GetReader().HasFailed();
    kLoaded.m_uRemaining = kStream.GetReader().GetRemaining();
    return kLoaded;
}

struct RecordBytes
{
    std::vector<uint8_t> m_kBytes;
    RecordBytes& I32(int32_t i)
    {
        uint32_t u = static_cast<uint32_t>(i);
        for (int k = 0; k < 4; k++)
            m_kBytes.push_back(static_cast<uint8_t>(u >> (8 * k)));
        return *this;
    }
    RecordBytes& F32(float f)
    {
        int32_t i;
        memcpy(&i, &f, 4);
        return I32(i);
    }
    RecordBytes& Floats(std::initializer_list<float> kValues)
    {
        for (float f : kValues)
            F32(f);
        return *this;
    }
};
