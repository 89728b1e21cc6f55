#pragma once
// Shared pieces of the animation tests: a fixture that starts the scene and
// animation libraries (without a renderer), key-array builders and scene
// files of animation records written by the test writer at any version.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/animation/NiAnimation.h"
#include "engine/scene/animation/NiAnimationKey.h"
#include "tests/scene/NiSceneWriter.h"

constexpr uint32_t V10_1_0_103 = NiStreamVersion(10, 1, 0, 103);
constexpr uint32_t V10_1_0_104 = NiStreamVersion(10, 1, 0, 104);
constexpr uint32_t V10_1_0_106 = NiStreamVersion(10, 1, 0, 106);
constexpr uint32_t V10_1_0_110 = NiStreamVersion(10, 1, 0, 110);
constexpr uint32_t V10_4_0_1 = NiStreamVersion(10, 4, 0, 1);

class AnimLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        NiMainStartup();
        NiAnimationRegister();
        m_uiLiveBefore = LiveObjectCount;
    }
    void TearDown() override
    {
        EXPECT_EQ(LiveObjectCount, m_uiLiveBefore) << "objects left behind";
        NiAnimationUnregister();
        NiMainShutdown();
    }

    uint32_t m_uiLiveBefore = 0;
};

// A key array of a pair with the given times; the caller fills the values.
inline AnimKey* MakeKeys(uint32_t uiContent, uint32_t uiKind, const std::vector<float>& kTimes)
{
    const uint32_t i = KeyTypeTable::Index(uiContent, uiKind);
    AnimKey* pkKeys = g_kKeyTypeTable.m_apfnCreateKeyArray[i]((uint32_t)kTimes.size());
    for (size_t k = 0; k < kTimes.size(); k++)
        GetKeyAt(pkKeys, (uint32_t)k, g_kKeyTypeTable.m_aucKeySize[i])->m_fTime = kTimes[k];
    return pkKeys;
}

template <class R> R& KeyAt(AnimKey* pkKeys, uint32_t i)
{
    return *static_cast<R*>(GetKeyAt(pkKeys, i, sizeof(R)));
}

// Keys of record type R from (time, value) pairs; pValue names the value.
template <class R, class V>
AnimKey* KeysOf(uint32_t uiContent, uint32_t uiKind, const std::vector<std::pair<float, V>>& kKeys, V R::*pValue)
{
    std::vector<float> kTimes;
    for (const auto& k : kKeys)
        kTimes.push_back(k.first);
    AnimKey* pkKeys = MakeKeys(uiContent, uiKind, kTimes);
    for (size_t i = 0; i < kKeys.size(); i++)
        KeyAt<R>(pkKeys, (uint32_t)i).*pValue = kKeys[i].second;
    return pkKeys;
}

// Float keys of 8-byte records (linear or step).
inline AnimKey* FloatKeys(uint32_t uiKind, const std::vector<std::pair<float, float>>& kKeys)
{
    return KeysOf(KEYCONTENT_FLOAT, uiKind, kKeys, &FloatKey::m_fValue);
}

inline AnimKey* BoolKeys(const std::vector<std::pair<float, uint8_t>>& kKeys)
{
    return KeysOf(KEYCONTENT_BOOL, KEYKIND_STEP, kKeys, &BoolKey::m_ucValue);
}

inline AnimKey* PosKeys(const std::vector<std::pair<float, Point3>>& kKeys)
{
    return KeysOf(KEYCONTENT_POS, KEYKIND_LINEAR, kKeys, &PosKey::m_kValue);
}

// A record body: the fields after the object part, little-endian.
class Body
{
public:
    Body& U8(uint8_t uc) { m_kWriter.U8(uc); return *this; }
    Body& U32(uint32_t ui) { m_kWriter.U32(ui); return *this; }
    Body& F32(float f) { m_kWriter.F32(f); return *this; }
    Body& Floats(std::initializer_list<float> kValues)
    {
        for (float f : kValues)
            m_kWriter.F32(f);
        return *this;
    }
    Body& String(const char* pc) { m_kWriter.String(pc); return *this; }
    const std::vector<uint8_t>& Bytes() const { return m_kWriter.GetBytes(); }

private:
    NiSceneWriter m_kWriter{V10_4_0_1};
};

inline TestRecord RawRecord(const char* pcClass, const Body& kBody)
{
    TestRecord kRecord;
    kRecord.m_pcClass = pcClass;
    kRecord.m_bRawBody = true;
    kRecord.m_kBody = kBody.Bytes();
    return kRecord;
}

// A file whose top object is the first record.
inline std::vector<uint8_t> SceneFile(uint32_t uiVersion, const std::vector<TestRecord>& kRecords)
{
    NiSceneWriter kWriter(uiVersion);
    kWriter.Scene(kRecords, {0});
    return kWriter.GetBytes();
}

inline std::vector<uint8_t> SaveBytes(NiSceneStream& kStream)
{
    char* pcBuffer = nullptr;
    size_t uSize = 0;
    EXPECT_TRUE(kStream.SaveToMemory(pcBuffer, uSize));
    std::vector<uint8_t> kBytes(pcBuffer, pcBuffer + uSize);
    QFreeObject(pcBuffer);
    return kBytes;
}

// Loads a file and gives its first top object (null when the load failed).
inline NiObjectPtr LoadTop(const std::vector<uint8_t>& kFile, uint32_t* puiError = nullptr)
{
    NiSceneStream kStream;
    const bool bLoaded = kStream.LoadFromMemory(kFile.data(), kFile.size());
    if (puiError)
        *puiError = kStream.GetErrorCode();
    return bLoaded ? NiObjectPtr(kStream.GetObjectAt(0)) : NiObjectPtr();
}

// Saves an object alone (10.4.0.1) and loads the bytes back.
inline std::vector<uint8_t> SaveObject(NiObject* pkObject)
{
    NiSceneStream kStream;
    kStream.InsertTopObject(pkObject);
    return SaveBytes(kStream);
}
