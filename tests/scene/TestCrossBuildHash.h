#pragma once
// Random-scene tests draw their inputs in a fixed order and hash them with
// their answers. Each test prints both hashes and records them with the
// build's determinism results, which CI compares between the builds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/scene/NiPoint3.h"
#include "tests/DeterminismRecord.h"

// Three draws in this order. The arguments of one call are evaluated in an
// order each compiler chooses, so Point3(R(), R(), R()) is a different point
// under g++ and clang.
template <class Draw>
Point3 DrawPoint3(Draw&& fnDraw)
{
    const float x = fnDraw();
    const float y = fnDraw();
    const float z = fnDraw();
    return Point3(x, y, z);
}

// FNV-1a over the bits of what is added.
class CrossBuildHash
{
public:
    void Scene(float f) { Add(m_uScene, f); }
    void Scene(const Point3& k) { Add(m_uScene, k); }
    void Result(float f) { Add(m_uResult, f); }
    void Result(const Point3& k) { Add(m_uResult, k); }
    void Result(bool b) { Add(m_uResult, b ? 1.0f : 0.0f); }

    uint64_t SceneHash() const { return m_uScene; }
    uint64_t ResultHash() const { return m_uResult; }

    // Prints and records the two hashes for the running test.
    void Write() const
    {
        const testing::TestInfo* pkInfo = testing::UnitTest::GetInstance()->current_test_info();
        std::printf("%s.%s hashes:\nscene %016llx\nresults %016llx\n", pkInfo->test_suite_name(), pkInfo->name(),
                    (unsigned long long)m_uScene, (unsigned long long)m_uResult);
        DeterminismRecord kRecord;
        kRecord.Add("scene", m_uScene);
        kRecord.Add("results", m_uResult);
        WriteDeterminism(kRecord);
    }

private:
    static void Add(uint64_t& uHash, float f)
    {
        uint32_t uBits;
        std::memcpy(&uBits, &f, sizeof(uBits));
        for (int i = 0; i < 4; i++)
        {
            uHash ^= (uBits >> (8 * i)) & 0xFFu;
            uHash *= 0x100000001B3ull;
        }
    }
    static void Add(uint64_t& uHash, const Point3& k)
    {
        Add(uHash, k.x);
        Add(uHash, k.y);
        Add(uHash, k.z);
    }

    uint64_t m_uScene = 0xCBF29CE484222325ull;
    uint64_t m_uResult = 0xCBF29CE484222325ull;
};
