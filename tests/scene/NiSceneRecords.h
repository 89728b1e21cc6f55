#pragma once
// Helpers for the load, save and reload tests of the scene classes: records
// written field by field with NiSceneWriter at any version, the base parts
// every record starts with, and a fixture that starts the scene library and
// checks that no object is left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/scene/NiSceneStream.h"
#include "tests/scene/NiSceneWriter.h"

constexpr uint32_t V_CURRENT = NiStreamVersion(10, 4, 0, 1);

// A record of any class: the stream writer adds the class and the object part.
inline TestRecord RawRecord(const char* pcClass, const NiSceneWriter& kBody)
{
    TestRecord kRecord;
    kRecord.m_pcClass = pcClass;
    kRecord.m_bRawBody = true;
    kRecord.m_kBody = kBody.GetBytes();
    return kRecord;
}

inline std::vector<uint8_t> SceneBytes(uint32_t uiVersion, const std::vector<TestRecord>& kRecords,
                                       const std::vector<int32_t>& kTops = {0})
{
    NiSceneWriter kWriter(uiVersion);
    kWriter.Scene(kRecords, kTops);
    return kWriter.GetBytes();
}

// The NiObjectNET part: name, extra-data links (a single chain head before
// 5.0.0.11), first controller.
inline void WriteNETPart(NiSceneWriter& kBody, const char* pcName, const std::vector<int32_t>& kExtra = {},
                         int32_t iController = -1)
{
    kBody.String(pcName);
    if (kBody.GetVersion() >= NiStreamVersion(5, 0, 0, 11))
    {
        kBody.U32(static_cast<uint32_t>(kExtra.size()));
        for (int32_t iLink : kExtra)
            kBody.U32(static_cast<uint32_t>(iLink));
    }
    else
        kBody.U32(static_cast<uint32_t>(kExtra.empty() ? -1 : kExtra[0]));
    kBody.U32(static_cast<uint32_t>(iController));
}

// The NiExtraData part: the name, or before 5.0.0.11 the next link of the
// chain and a byte count.
inline void WriteExtraPart(NiSceneWriter& kBody, const char* pcName, int32_t iNext = -1, uint32_t uiBytes = 0)
{
    if (kBody.GetVersion() >= NiStreamVersion(5, 0, 0, 11))
        kBody.String(pcName);
    else
    {
        kBody.U32(static_cast<uint32_t>(iNext));
        kBody.U32(uiBytes);
    }
}

inline std::vector<uint8_t> SaveSceneBytes(NiSceneStream& kStream)
{
    char* pcBuffer = nullptr;
    size_t uSize = 0;
    EXPECT_TRUE(kStream.SaveToMemory(pcBuffer, uSize));
    std::vector<uint8_t> kBytes(pcBuffer, pcBuffer + uSize);
    QFreeObject(pcBuffer);
    return kBytes;
}

inline bool LoadSceneBytes(NiSceneStream& kStream, const std::vector<uint8_t>& kBytes)
{
    return kStream.LoadFromMemory(kBytes.data(), kBytes.size());
}

// Starts the scene library for one test (unless it runs already) and stops
// it again afterwards.
class NiSceneClassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_uiLiveBefore = LiveObjectCount;
        m_bStartedHere = !NiMainIsStarted();
        NiMainStartup();
    }
    void TearDown() override
    {
        if (m_bStartedHere)
            NiMainShutdown();
        EXPECT_EQ(LiveObjectCount, m_uiLiveBefore) << "objects left behind";
    }

    uint32_t m_uiLiveBefore = 0;
    bool m_bStartedHere = false;
};
