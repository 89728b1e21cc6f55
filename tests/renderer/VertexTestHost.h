/*
 * Supplies what vertex-memory code asks of a renderer, with helpers for its input and its expected
 * output. The host makes the device first, then the cache and the group manager over it, and takes
 * them down before releasing it. MakeTestData fills temporary vectors and copies them through
 * TestEngineArray into engine memory for the geometry object. BufferBytes reads a buffer back, to
 * be compared with bytes put together by AppendBytes. The converter table is shared, not per host,
 * so the lifetimes of two hosts should not overlap.
 */
#pragma once
// A renderer stand-in for the vertex-memory tests: a recording device, the
// buffer cache over it, a buffer group manager and the converter table.
// Geometry data for the tests come with engine-allocated arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/renderer/NiD3DBufferGroupManager.h"
#include "engine/renderer/NiD3DVertexConverters.h"
#include "engine/renderer/NiDX9BufferCache.h"
#include "engine/renderer/NiDX9BufferGroup.h"
#include "engine/renderer/NiDX9StreamDeclaration.h"
#include "engine/renderer/NiDX9VertexHost.h"
#include "engine/scene/NiColor.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiPoint2.h"
#include "engine/scene/NiPoint3.h"
#include "engine/scene/NiTriShapeData.h"
#include "platform/gpu/GpuRecordingDevice.h"

class VertexTestHost final : public NiDX9VertexHost
{
public:
    explicit VertexTestHost(uint32_t uiMaxStreams = 4, bool bSoftware = false)
        : m_uiMaxStreams(uiMaxStreams), m_bSoftware(bSoftware)
    {
        GpuCaps kCaps;
        kCaps.DeviceType = GpuDevType::HAL;
        // The same limit goes into the caps and into GetMaxStreams, so device and host agree.
        kCaps.MaxStreams = uiMaxStreams;
        GpuPresentParams kParams;
        kParams.BackBufferWidth = 16;
        kParams.BackBufferHeight = 16;
        kParams.Windowed = true;
        // The device is made for hardware vertex processing whatever bSoftware says. That flag
        // changes only the answer of GetSoftwareVertexProcessing.
        m_pkDevice = new GpuRecordingDevice(nullptr, kCaps, kParams, GpuCreate::HARDWARE_VERTEXPROCESSING);
        m_pkCache = new NiDX9BufferCache(m_pkDevice);
        m_pkManager = NiD3DBufferGroupManager::Create(m_pkDevice);
        NiDX9StreamDeclaration::RegisterConverters();
    }
    ~VertexTestHost()
    {
        // The manager and the cache were given the device pointer, so both go before the device is
        // released.
        NiD3DVertexConverters::DestroyTable();
        delete m_pkManager;
        delete m_pkCache;
        m_pkDevice->Release();
    }
    VertexTestHost(const VertexTestHost&) = delete;
    VertexTestHost& operator=(const VertexTestHost&) = delete;

    GpuDevice* GetD3DDevice() const override { return m_pkDevice; }
    NiDX9BufferCache* GetBufferCache() const override { return m_pkCache; }
    uint32_t GetMaxStreams() const override { return m_uiMaxStreams; }
    bool GetSoftwareVertexProcessing() const override { return m_bSoftware; }

    GpuRecordingDevice& Device() { return *m_pkDevice; }
    GpuRecordingLog& Log() { return m_pkDevice->GetLog(); }
    NiDX9BufferCache& Cache() { return *m_pkCache; }
    NiD3DBufferGroupManager& Manager() { return *m_pkManager; }
    NiDX9BufferGroup* Group(uint32_t uiKind)
    {
        return static_cast<NiDX9BufferGroup*>(m_pkManager->CreateGroup(uiKind, 0));
    }

private:
    GpuRecordingDevice* m_pkDevice;
    NiDX9BufferCache* m_pkCache;
    NiD3DBufferGroupManager* m_pkManager;
    uint32_t m_uiMaxStreams;
    bool m_bSoftware;
};

template <class T>
T* TestEngineArray(const std::vector<T>& kValues)
{
    // An empty vector becomes null, which is how MakeTestData passes on an array that was not
    // asked for.
    if (kValues.empty())
        return nullptr;
    T* p = static_cast<T*>(NiContainerAlloc(sizeof(T) * kValues.size()));
    // Assigns into raw memory without running constructors, so T should be a plain value type.
    std::copy(kValues.begin(), kValues.end(), p);
    return p;
}

// Triangle data of n vertices with distinct values in every array asked for;
// texture sets follow each other in one array.
inline NiTriShapeData* MakeTestData(uint16_t usVertices, bool bNormals, bool bColors, uint16_t usSets,
                                    uint16_t usNBTMethod = 0)
{
    std::vector<Point3> kPositions, kNormals;
    std::vector<ColorA> kColors;
    std::vector<Point2> kTextures;
    // With an NBT method each vertex has three vectors in the normal array, so 4 vertices need 12
    // entries.
    const uint32_t uiNormalVectors = usNBTMethod ? 3 : 1;
    for (uint16_t i = 0; i < usVertices; i++)
    {
        // Vertex 2, for example, is at (3, 102, -6).
        kPositions.emplace_back(1.0f + i, 100.0f + i, -3.0f * i);
        // Steps of 1/64 are exact in a float: vertex 16 gets (0.25, 0.5, 0.75, 0.25). Red and blue
        // stay within 0 to 1 up to index 64.
        if (bColors)
            kColors.emplace_back(i / 64.0f, 0.5f, 1.0f - i / 64.0f, 0.25f);
    }
    // Counts vectors, not vertices, so the values also differ within one vertex: entry 5 is (2.5,
    // 1, -1.25).
    for (uint32_t v = 0; bNormals && v < usVertices * uiNormalVectors; v++)
        kNormals.emplace_back(0.5f * v, 1.0f, -0.25f * v);
    // Vertex i of set s lands at index s * usVertices + i. With 4 vertices, vertex 2 of set 1 is
    // entry 6 with (12, 0.25). From 11 vertices on, first coordinates recur between sets, but the
    // second still tells them apart.
    for (uint32_t s = 0; s < usSets; s++)
        for (uint16_t i = 0; i < usVertices; i++)
            kTextures.emplace_back(10.0f * s + i, 0.125f * i);
    return new NiTriShapeData(usVertices, TestEngineArray(kPositions), TestEngineArray(kNormals),
                              TestEngineArray(kColors), TestEngineArray(kTextures), usSets, usNBTMethod, 0, nullptr);
}

// The bytes of a vertex buffer, read back through a lock.
inline std::vector<uint8_t> BufferBytes(GpuBuffer* pkBuffer, uint32_t uiOffset, uint32_t uiSize)
{
    void* pvData = nullptr;
    EXPECT_EQ(pkBuffer->Lock(uiOffset, uiSize, &pvData, GpuLock::READONLY), GpuErr::OK);
    // Copied before Unlock, because the locked pointer is valid only until then.
    std::vector<uint8_t> kBytes(static_cast<uint8_t*>(pvData), static_cast<uint8_t*>(pvData) + uiSize);
    pkBuffer->Unlock();
    return kBytes;
}

// Appends a value's bytes: the tests build expected vertices with it.
template <class T>
void AppendBytes(std::vector<uint8_t>& kOut, const T& kValue)
{
    // Takes the value as it lies in memory, in the machine's byte order and with any padding: on a
    // little-endian machine a uint16_t of 0x0102 appends 02, then 01. Values with padding are
    // better appended member by member.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&kValue);
    kOut.insert(kOut.end(), p, p + sizeof(T));
}
