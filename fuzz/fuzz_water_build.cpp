// Builds the shore fields and the water surfaces of a small map from fuzzed
// bytes: the grid size, the water index and flags of every vertex, and a
// basin list with levels, bounds and the "no_surface" switch.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Terrain/CTerrainPatch.h"
#include "Src/Common/Terrain/CWaterBasin.h"

namespace
{
// One Reader consumes the input front to back: four bytes for the patch size, the grid and the
// reflection setting, then the basins, then three or five bytes for each vertex. WaterFuzzHost is
// made current before the map exists and cleared only after the map's release. Shore fields are
// built for the basins first, then the geometry of the patches.
class Reader
{
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_n(n) {}
    // Past the end it yields 0, so short input still fills a whole map: the remaining vertices get
    // water index 0, no flags and height 0.
    uint8_t Byte() { return m_i < m_n ? m_p[m_i++] : 0; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    int32_t I32()
    {
        uint32_t u = 0;
        // Lowest byte first: 01 02 00 00 gives 513. The cast before the shift keeps a high top
        // byte out of signed overflow.
        for (int k = 0; k < 4; k++)
            u |= static_cast<uint32_t>(Byte()) << (8 * k);
        return static_cast<int32_t>(u);
    }
    float F32()
    {
        // Any bit pattern is let through, so a water level can be NaN or infinite.
        const int32_t i = I32();
        float f;
        std::memcpy(&f, &i, 4);
        return f;
    }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_i = 0;
};

class WaterFuzzHost : public IMapHost
{
public:
    bool GetIntSetting(const char* pszName, int& iOut) override
    {
        // A negative m_iReflections means the setting is absent: iOut stays untouched.
        if (std::strcmp(pszName, "reflections") != 0 || m_iReflections < 0)
            return false;
        iOut = m_iReflections;
        return true;
    }
    int m_iReflections = -1;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    Reader in(pData, uSize);
    WaterFuzzHost kHost;
    IMapHost::SetCurrent(&kHost);
    // The patch size is 1 to 16, and both sides are one to three times that. Bytes 7 and 1 give P
    // = 8 and W = 16.
    const int P = 1 + in.Byte() % 16;
    const int W = P * (1 + in.Byte() % 3);
    const int H = P * (1 + in.Byte() % 3);
    kHost.m_iReflections = static_cast<int>(in.Byte() % 3) - 1;
    CMap* pMap = new CMap;
    pMap->AddRef();
    if (pMap->AllocTerrainArrays(P, W, H))
    {
        const int nBasins = in.Byte() % 6;
        // The bound is inclusive, so there are one to six basins. With nBasins = 2 the indices
        // below run from 0 to 3, and 3 is one past the last basin pushed here.
        for (int b = 0; b <= nBasins; b++)
        {
            CWaterBasin* pBasin = new CWaterBasin;
            pBasin->AddRef();
            pBasin->SetWaterLevel(in.F32());
            int32_t aiBounds[4];
            for (int& i : aiBounds)
                i = in.Byte() & 1 ? in.I32() : static_cast<int32_t>(in.Byte() % (W + 3)) - 1;
            pBasin->SetBounds(aiBounds);
            if (in.Byte() & 1)
                pBasin->SetInt(CQSID("no_surface", true), 1);
            pMap->GetWaterBasins().push_back(pBasin);
        }
        const int n = pMap->GetVertexCount();
        for (int k = 0; k < n; k++)
        {
            const uint8_t ucWater = in.Byte();
            // Mostly valid indices, sometimes any 16-bit value.
            pMap->GetWaterLayer()[k] = ucWater == 0xFF ? in.U16() : static_cast<uint16_t>(ucWater % (nBasins + 2));
            pMap->GetFlags()[k] = in.Byte() & 0x0C;
            pMap->GetHeights()[k] = static_cast<float>(static_cast<int8_t>(in.Byte())) * 10.0f;
        }
        for (int b = 0; b <= nBasins; b++)
            pMap->BuildShoreField(static_cast<uint16_t>(b));
        for (int y = 0; y < pMap->GetPatchesY(); y++)
            for (int x = 0; x < pMap->GetPatchesX(); x++)
                pMap->BuildPatchGeometry(x, y, false, 0);
    }
    pMap->Release();
    IMapHost::SetCurrent(nullptr);
    return 0;
}
