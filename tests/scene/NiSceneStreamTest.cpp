/*
 * Checks loading and saving of scene streams by feeding them byte images and comparing the
 * resulting objects, the bytes saved again, the error codes and the number of live objects. Tests
 * describe a scene as records, have NiSceneWriter turn them into a file of a chosen version, and
 * load that through NiSceneStream. A static hook on TestLeaf runs as leaves load, which lets tests
 * count, cancel or pause in the middle of a load. The fixture registers the test classes first and
 * checks after each test that no object is left. Further tests cover the loader gate, file
 * opening, texture palettes, memory limits and the low-level reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "engine/scene/NiSceneStream.h"
#include "engine/scene/NiSourceTexture.h"
#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQThreadGate.h"
#include "tests/scene/NiSceneWriter.h"
#include "tests/scene/TestTextureRenderer.h"

namespace
{
constexpr uint32_t V10_4_0_1 = NiStreamVersion(10, 4, 0, 1);

// root(0) -> children arm(1), leaf(3); extra -> leaf(2), which arm also holds.
// Link ids follow the depth-first order in which the stream registers them,
// so the stream's own writer reproduces the file byte for byte. Top objects:
// root, none, root again.
std::vector<TestRecord> SampleRecords()
{
    std::vector<TestRecord> k(4);
    k[0].m_kName = "root";
    k[0].m_uiFlags = 0x1234;
    k[0].m_kValues = {1, 2, 0xFFFFFFFF};
    k[0].m_kChildren = {1, 3};
    // Id 2 belongs to arm's leaf, which is registered while root's children are walked. The extra
    // link therefore finds it numbered already, and root's second child gets id 3.
    k[0].m_iExtra = 2;
    k[1].m_kChildren = {2};    // unnamed
    k[1].m_uiFlags = 7;
    k[2].m_pcClass = "TestLeaf";
    k[2].m_fValue = 1.5f;
    k[3].m_pcClass = "TestLeaf";
    k[3].m_fValue = -2.25f;
    return k;
}
// A link of -1 stands for no object, so the loaded stream has three top slots with a null in the
// middle.
const std::vector<int32_t> kSampleTops = {0, -1, 0};

std::vector<uint8_t> SampleFile(uint32_t uiVersion)
{
    NiSceneWriter kWriter(uiVersion);
    kWriter.Scene(SampleRecords(), kSampleTops);
    return kWriter.GetBytes();
}

// The stream allocates the buffer and the caller must release it with QFreeObject, so the bytes
// are copied out first.
std::vector<uint8_t> SaveBytes(NiSceneStream& kStream)
{
    char* pcBuffer = nullptr;
    size_t uSize = 0;
    EXPECT_TRUE(kStream.SaveToMemory(pcBuffer, uSize));
    std::vector<uint8_t> kBytes(pcBuffer, pcBuffer + uSize);
    QFreeObject(pcBuffer);
    return kBytes;
}

std::vector<TestRecord> TwoNodes()
{
    std::vector<TestRecord> k(2);
    k[0].m_kName = "root";
    k[0].m_kValues = {1, 2, 3, 4, 5, 6, 7, 8};
    k[0].m_kChildren = {1};
    k[1].m_pcClass = "TestLeaf";
    k[1].m_fValue = 0.5f;
    return k;
}

// Only the group table depends on kSizes. The records are the same for any sizes, so the number of
// bytes after the table stays the same too.
std::vector<uint8_t> FileWithGroups(const std::vector<uint32_t>& kSizes)
{
    NiSceneWriter kWriter(V10_4_0_1);
    NiSceneWriter::Options kOptions;
    kOptions.m_kGroupSizes = kSizes;
    kWriter.Scene(TwoNodes(), {0}, kOptions);
    return kWriter.GetBytes();
}

// Bytes that follow the group table of a file with two groups.
size_t BytesAfterGroupTable()
{
    // The two group sizes as they appear in the file. Each consists of four equal bytes, so the
    // pattern is the same in either byte order, and the end of the match is the end of the table.
    const uint8_t aucMark[8] = {0xA5, 0xA5, 0xA5, 0xA5, 0x5A, 0x5A, 0x5A, 0x5A};
    const std::vector<uint8_t> kFile = FileWithGroups({0xA5A5A5A5u, 0x5A5A5A5Au});
    auto it = std::search(kFile.begin(), kFile.end(), aucMark, aucMark + 8);
    EXPECT_NE(it, kFile.end());
    return static_cast<size_t>(kFile.end() - (it + 8));
}

// Passes every call on and keeps the largest number of bytes held at once.
class PeakAllocator : public CQAllocator
{
public:
    explicit PeakAllocator(CQAllocator* pInner) : m_pInner(pInner) {}
    void* Alloc(size_t uSize, const char* pszTag, int iLine) override
    {
        void* p = m_pInner->Alloc(uSize, pszTag, iLine);
        Note(p, uSize);
        return p;
    }
    void Free(void* p) override
    {
        // The entry goes before the block does, so the map never names an address that the inner
        // allocator may already hand out again.
        Forget(p);
        m_pInner->Free(p);
    }
    void* Realloc(void* p, size_t uSize, const char* pszTag, int iLine) override
    {
        void* pNew = m_pInner->Realloc(p, uSize, pszTag, iLine);
        // A null result for a nonzero size means that the old block still exists and stays
        // counted; for size 0 it means that the block was freed. The old entry must go before the
        // new one is noted: if the block grows in place from 100 to 150 bytes, both have the same
        // address, and the reverse order would erase the new entry.
        if (pNew || uSize == 0)
            Forget(p);
        Note(pNew, uSize);
        return pNew;
    }
    uint32_t BlockSize(const void* p) override { return m_pInner->BlockSize(p); }

    size_t m_uPeak = 0;

private:
    void Note(void* p, size_t uSize)
    {
        if (!p)
            return;
        m_kSizes[p] = uSize;
        m_uNow += uSize;
        m_uPeak = std::max(m_uPeak, m_uNow);
    }
    void Forget(void* p)
    {
        auto it = m_kSizes.find(p);
        // Blocks taken before this allocator was installed can be freed through it. They were
        // never added to m_uNow, so subtracting them would wrap the unsigned total. A null pointer
        // ends here as well.
        if (it == m_kSizes.end())
            return;
        m_uNow -= it->second;
        m_kSizes.erase(it);
    }

    CQAllocator* m_pInner;
    size_t m_uNow = 0;
    std::unordered_map<void*, size_t> m_kSizes;
};

class NiSceneStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Registration comes before the count and unregistration after the check, so objects are
        // counted only while their classes are known.
        RegisterTestSceneClasses();
        m_uiLiveBefore = LiveObjectCount;
    }
    void TearDown() override
    {
        // The hook is static and would otherwise still run in the next test.
        TestLeaf::ms_pfnLoadHook = nullptr;
        EXPECT_EQ(LiveObjectCount, m_uiLiveBefore) << "objects left behind";
        UnregisterTestSceneClasses();
    }

    uint32_t m_uiLiveBefore = 0;
};
} // namespace

TEST_F(NiSceneStreamTest, LoadsTheObjectGraphAndWritesTheSameBytesBack)
{
    const std::vector<uint8_t> kFile = SampleFile(V10_4_0_1);
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
    ASSERT_EQ(kStream.GetTopObjectCount(), 3u);
    EXPECT_EQ(kStream.GetObjectAt(1), nullptr);
    // Top links 0 and 2 name the same record, so they must give the same object and not two equal
    // ones.
    EXPECT_EQ(kStream.GetObjectAt(2), kStream.GetObjectAt(0));

    TestNode* pkRoot = DynamicCast<TestNode>(kStream.GetObjectAt(0));
    ASSERT_NE(pkRoot, nullptr);
    EXPECT_STREQ(pkRoot->m_pcName, "root");
    EXPECT_EQ(pkRoot->m_uiFlags, 0x1234u);
    EXPECT_EQ(pkRoot->m_kValues, (std::vector<uint32_t>{1, 2, 0xFFFFFFFF}));
    ASSERT_EQ(pkRoot->m_kChildren.size(), 2u);
    TestNode* pkArm = DynamicCast<TestNode>(pkRoot->m_kChildren[0]);
    ASSERT_NE(pkArm, nullptr);
    EXPECT_EQ(pkArm->m_pcName, nullptr);
    ASSERT_EQ(pkArm->m_kChildren.size(), 1u);
    // One object linked from two places stays one object.
    EXPECT_EQ(pkArm->m_kChildren[0].Get(), pkRoot->m_spExtra.Get());
    TestLeaf* pkLeaf = DynamicCast<TestLeaf>(pkRoot->m_spExtra);
    ASSERT_NE(pkLeaf, nullptr);
    EXPECT_EQ(pkLeaf->m_fValue, 1.5f);
    EXPECT_EQ(DynamicCast<TestLeaf>(pkRoot->m_kChildren[1])->m_fValue, -2.25f);

    // The stream only keeps the roots after a load; saving them again (the
    // root twice, and a null) writes the same file.
    EXPECT_EQ(SaveBytes(kStream), kFile);
    // The second save proves that the first left nothing in the stream or its objects that changes
    // the output.
    EXPECT_EQ(SaveBytes(kStream), kFile);
    EXPECT_EQ(kStream.GetErrorCode(), 0u);
}

TEST_F(NiSceneStreamTest, EveryReadableVersionLoadsToTheSameObjects)
{
    const std::vector<uint8_t> kCurrent = SampleFile(V10_4_0_1);
    // Each version where a field of the layout changes, and its neighbours.
    const uint32_t auiVersions[] = {
        NiStreamVersion(3, 3, 0, 11), NiStreamVersion(4, 0, 0, 2),    NiStreamVersion(4, 1, 0, 11),
        NiStreamVersion(5, 0, 0, 1),  NiStreamVersion(5, 0, 0, 6),    NiStreamVersion(10, 0, 1, 0),
        NiStreamVersion(10, 0, 1, 7), NiStreamVersion(10, 0, 1, 8),   NiStreamVersion(10, 1, 0, 113),
        NiStreamVersion(10, 1, 0, 114), V10_4_0_1,
    };
    for (uint32_t uiVersion : auiVersions)
    {
        SCOPED_TRACE(VersionText(uiVersion));
        const std::vector<uint8_t> kFile = SampleFile(uiVersion);
        NiSceneStream kStream;
        ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
        EXPECT_EQ(kStream.GetFileVersion(), uiVersion);
        // A save writes the current layout whatever version was loaded, so one image serves for
        // the whole list. A field that is lost or misread in some version shows up as a difference
        // in bytes.
        EXPECT_EQ(SaveBytes(kStream), kCurrent);
    }
}

TEST_F(NiSceneStreamTest, BadHeadersAndRecordsFailWithTheirErrorAndKeepNoObjects)
{
    struct Case
    {
        const char* pcWhat;
        std::vector<uint8_t> kFile;
        uint32_t uiCode;
        const char* pcText;
    };
    std::vector<Case> kCases;
    // Writes just the text line and the version number. Each case adds the fields that follow, so
    // it can stop or go wrong at the place it tests.
    auto Header = [](uint32_t uiVersion, const char* pcLine) {
        NiSceneWriter k(uiVersion);
        k.Text(pcLine);
        k.U32(uiVersion);
        return k;
    };
    {
        // The version number is a readable one, so the refusal can only come from the text line.
        NiSceneWriter k = Header(V10_4_0_1, "Veldrane Scene, Version 10.4.0.1\n");
        k.U32(0);
        k.U32(0);
        kCases.push_back({"no File Format", k.GetBytes(), 2, "Not a NIF file"});
    }
    {
        NiSceneWriter k = Header(NiStreamVersion(3, 3, 0, 10), "File Format\n");
        k.U32(0);
        kCases.push_back({"too old", k.GetBytes(), 3, "NIF version is too old."});
    }
    {
        NiSceneWriter k = Header(NiStreamVersion(10, 5, 0, 0), "Veldrane File Format, Version 10.5.0.0\n");
        k.U32(0);
        k.U32(0);
        kCases.push_back({"too new", k.GetBytes(), 4, "Unknown NIF version."});
    }
    {
        // Shares code 4 with the case before it, so only the error text tells the two apart.
        NiSceneWriter k(NiStreamVersion(10, 1, 0, 0));
        NiSceneWriter::Options kOptions;
        kOptions.m_uiUserVersion = 1;
        k.Scene(SampleRecords(), kSampleTops, kOptions);
        kCases.push_back({"user version", k.GetBytes(), 4, "Unknown NIF user defined version."});
    }
    // The error must name the unknown class in the current layout as well as in an old one.
    for (uint32_t uiVersion : {V10_4_0_1, NiStreamVersion(4, 0, 0, 2)})
    {
        std::vector<TestRecord> kRecords = SampleRecords();
        kRecords[3].m_pcClass = "NiMystery";
        NiSceneWriter k(uiVersion);
        k.Scene(kRecords, kSampleTops);
        kCases.push_back({"unknown class", k.GetBytes(), 5, "NiMystery: cannot find create function."});
    }

    const char* pcDamaged = "NIF file is damaged.";
    // Builds a whole scene with one thing wrong in it. All these cases expect code 6 and the same
    // text, and differ only in records, top links, options or version.
    auto Damaged = [&](const char* pcWhat, std::vector<TestRecord> kRecords, std::vector<int32_t> kTops,
                       NiSceneWriter::Options kOptions = {}, uint32_t uiVersion = V10_4_0_1) {
        NiSceneWriter k(uiVersion);
        k.Scene(kRecords, kTops, kOptions);
        kCases.push_back({pcWhat, k.GetBytes(), 6, pcDamaged});
    };
    std::vector<TestRecord> kRecords = SampleRecords();
    // The sample has ids 0 to 3, so 4 is the first one past the end.
    kRecords[1].m_kChildren = {4};
    Damaged("child link id past the objects", kRecords, kSampleTops);
    kRecords = SampleRecords();
    // Since -1 is the valid link for no object, -2 is the nearest negative value that must be
    // refused.
    kRecords[0].m_iExtra = -2;
    Damaged("negative link id", kRecords, kSampleTops);
    Damaged("top link id past the objects", SampleRecords(), {0, 4});
    kRecords = SampleRecords();
    // 0x40000000 values of four bytes make 0x100000000 bytes, which is 0 when cut to 32 bits. The
    // size check must therefore not be done in 32-bit arithmetic.
    kRecords[0].m_iValueCountOverride = 0x40000000;
    Damaged("value count beyond the file", kRecords, kSampleTops);
    NiSceneWriter::Options kOptions;
    // The sample uses two classes with indices 0 and 1, so 2 is the first index outside the table.
    kOptions.m_iFirstClassIndex = 2;
    Damaged("class index past the class table", SampleRecords(), kSampleTops, kOptions);
    // Cleared so that the bad class index does not carry over and cause the failure in place of
    // the group size.
    kOptions = {};
    kOptions.m_kGroupSizes = {0x40000000};
    Damaged("group larger than the file", SampleRecords(), kSampleTops, kOptions);
    // The records keep only the pointer from c_str(), so this string has to live until Damaged has
    // written the file.
    const std::string kLongName(300, 'A');
    kRecords = SampleRecords();
    kRecords[2].m_pcClass = kLongName.c_str();
    Damaged("class name of 300 characters", kRecords, kSampleTops);
    Damaged("old class name of 300 characters", kRecords, kSampleTops, {}, NiStreamVersion(4, 1, 0, 11));
    {
        NiSceneWriter k = Header(V10_4_0_1, "Veldrane File Format, Version 10.4.0.1\n");
        k.U32(0);
        k.U32(0x7FFFFFFF);
        kCases.push_back({"object count beyond the file", k.GetBytes(), 6, pcDamaged});
    }

    for (const Case& kCase : kCases)
    {
        SCOPED_TRACE(kCase.pcWhat);
        NiSceneStream kStream;
        const uint32_t uiLive = LiveObjectCount;
        EXPECT_FALSE(kStream.LoadFromMemory(kCase.kFile.data(), kCase.kFile.size()));
        EXPECT_EQ(kStream.GetErrorCode(), kCase.uiCode);
        EXPECT_STREQ(kStream.GetErrorText(), kCase.pcText);
        EXPECT_EQ(kStream.GetTopObjectCount(), 0u);
        // Several cases fail after some objects exist already; those must be released before the
        // failed load returns.
        EXPECT_EQ(LiveObjectCount, uiLive);
        // The stream stays usable, and a later success leaves the error as it was.
        const std::vector<uint8_t> kGood = SampleFile(V10_4_0_1);
        EXPECT_TRUE(kStream.LoadFromMemory(kGood.data(), kGood.size()));
        // The code keeps the last failure, so whether a load worked must be read from its return
        // value and not from the error code.
        EXPECT_EQ(kStream.GetErrorCode(), kCase.uiCode);
    }
}

TEST_F(NiSceneStreamTest, EveryTruncationOfAValidFileFailsCleanly)
{
    for (uint32_t uiVersion : {V10_4_0_1, NiStreamVersion(5, 0, 0, 6), NiStreamVersion(3, 3, 0, 11)})
    {
        SCOPED_TRACE(VersionText(uiVersion));
        const std::vector<uint8_t> kFile = SampleFile(uiVersion);
        NiSceneStream kStream;
        // Runs from the empty file to one byte short of the whole; the full size is left out
        // because it loads. One stream takes all the prefixes, so anything a failed load left
        // behind would disturb the next one.
        for (size_t uSize = 0; uSize < kFile.size(); uSize++)
        {
            // A block of exactly the prefix, so that any read past it is seen
            // by the address sanitizer.
            std::vector<uint8_t> kPrefix(kFile.begin(), kFile.begin() + uSize);
            const uint32_t uiLive = LiveObjectCount;
            ASSERT_FALSE(kStream.LoadFromMemory(kPrefix.data(), kPrefix.size())) << uSize;
            // Code 2 comes from a text line cut too short to be recognised, code 6 from data that
            // ends after it.
            ASSERT_TRUE(kStream.GetErrorCode() == 2 || kStream.GetErrorCode() == 6) << uSize;
            ASSERT_EQ(kStream.GetTopObjectCount(), 0u) << uSize;
            ASSERT_EQ(LiveObjectCount, uiLive) << uSize;
        }
    }
}

namespace
{
// Atomic because the hook may count on a loader thread while the test thread reads the value.
std::atomic<int> s_iLeavesLoaded{0};

void CountLeaf(NiSceneStream&)
{
    s_iLeavesLoaded++;
}
void CancelAtFirstLeaf(NiSceneStream& kStream)
{
    // The old value is compared, so only the first leaf makes the request. Later leaves still
    // count, which would reveal a load that ignored it.
    if (s_iLeavesLoaded++ == 0)
        kStream.RequestCancel();
}
void PauseAtFirstLeaf(NiSceneStream& kStream)
{
    if (s_iLeavesLoaded++ == 0)
        kStream.RequestPause();
}

bool WaitForState(NiSceneStream& kStream, uint32_t uiState)
{
    // Polls up to 5000 times with a sleep of at least one millisecond, so it gives up after about
    // five seconds or more. The state is read once more after the loop, so a change during the
    // last sleep still counts.
    for (int i = 0; i < 5000 && kStream.GetLoadState() != uiState; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return kStream.GetLoadState() == uiState;
}

std::vector<uint8_t> ManyLeaves(uint32_t uiLeaves)
{
    // Record 0 is the root and records 1 to uiLeaves are its children. For uiLeaves 3 the root
    // links to {1, 2, 3} and the leaves hold 1.0, 2.0 and 3.0.
    std::vector<TestRecord> kRecords(uiLeaves + 1);
    for (uint32_t i = 1; i <= uiLeaves; i++)
    {
        kRecords[0].m_kChildren.push_back((int32_t)i);
        kRecords[i].m_pcClass = "TestLeaf";
        kRecords[i].m_fValue = (float)i;
    }
    NiSceneWriter kWriter(V10_4_0_1);
    kWriter.Scene(kRecords, {0});
    return kWriter.GetBytes();
}
} // namespace

TEST_F(NiSceneStreamTest, ACancelBetweenObjectsReleasesWhatWasLoadedAndTheStreamStaysUsable)
{
    const std::vector<uint8_t> kFile = ManyLeaves(10);
    NiSceneStream kStream;
    s_iLeavesLoaded = 0;
    TestLeaf::ms_pfnLoadHook = CancelAtFirstLeaf;
    const uint32_t uiLive = LiveObjectCount;
    EXPECT_FALSE(kStream.LoadFromMemory(kFile.data(), kFile.size()));
    // The request is seen before the next object.
    EXPECT_EQ(s_iLeavesLoaded, 1);
    EXPECT_EQ(kStream.GetTopObjectCount(), 0u);
    EXPECT_EQ(LiveObjectCount, uiLive);
    // The cancel request is used up by the load it stopped. If it stayed set, the next load on
    // this stream would stop as well.
    EXPECT_EQ(kStream.GetLoadState(), (uint32_t)NiSceneStream::LOAD_RUNNING);

    TestLeaf::ms_pfnLoadHook = CountLeaf;
    s_iLeavesLoaded = 0;
    EXPECT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size()));
    EXPECT_EQ(s_iLeavesLoaded, 10);
}

TEST_F(NiSceneStreamTest, APausedBackgroundLoadWaitsUntilResumedOrCancelled)
{
    const std::vector<uint8_t> kFile = ManyLeaves(10);
    for (bool bCancel : {false, true})
    {
        SCOPED_TRACE(bCancel ? "cancel while paused" : "resume");
        NiSceneStream kStream;
        s_iLeavesLoaded = 0;
        TestLeaf::ms_pfnLoadHook = PauseAtFirstLeaf;
        // Starts as the opposite of what is expected, so a result that was never written fails the
        // check.
        bool bResult = !bCancel;
        std::thread kLoader([&] { bResult = kStream.LoadFromMemory(kFile.data(), kFile.size()); });
        ASSERT_TRUE(WaitForState(kStream, NiSceneStream::LOAD_PAUSED));
        // Gives a loader that reports a pause but keeps going the time to load more leaves, which
        // the count below would show.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(s_iLeavesLoaded, 1);
        if (bCancel)
            kStream.RequestCancel();
        else
            kStream.Resume();
        // bResult is a plain bool written by the loader thread, so it may be read only after the
        // join.
        kLoader.join();
        EXPECT_EQ(bResult, !bCancel);
        EXPECT_EQ(s_iLeavesLoaded, bCancel ? 1 : 10);
        EXPECT_EQ(kStream.GetTopObjectCount(), bCancel ? 0u : 1u);
    }
}

// The map loader's gate: a load on its worker parks before its next object
// while a hold is asked for, a load on any other thread goes on, and a park
// check that says no lets the worker pass.
TEST_F(NiSceneStreamTest, TheLoaderGateHoldsOnlyItsWorkersLoadBetweenObjects)
{
    const std::vector<uint8_t> kFile = ManyLeaves(10);
    CQThreadGate& kGate = CQThreadGate::GetLoader();
    EXPECT_FALSE(kGate.RequestHold());  // no run
    TestLeaf::ms_pfnLoadHook = CountLeaf;
    for (bool bMayPark : {true, false})
    {
        SCOPED_TRACE(bMayPark ? "parks" : "may not park");
        // The park check captures nothing, so it has to read its answer from a static variable.
        static bool s_bMayPark;
        s_bMayPark = bMayPark;
        kGate.SetParkCheck([] { return s_bMayPark; });
        s_iLeavesLoaded = 0;
        kGate.BeginRun();
        // The hold is requested before the worker starts, so the worker meets it before its first
        // object. That is why no leaf has been counted when it parks.
        ASSERT_TRUE(kGate.RequestHold());
        // The gate is shared and its park count goes on from earlier runs, so only the difference
        // is compared.
        const unsigned uParks = kGate.GetParkCount();
        std::atomic<bool> bDone{false};
        bool bResult = false;
        std::thread kWorker([&] {
            // Ties the hold to this thread. The gate lets loads on unbound threads pass, as the
            // load by the test thread shows.
            kGate.BindWorker();
            NiSceneStream kStream;
            bResult = kStream.LoadFromMemory(kFile.data(), kFile.size());
            bDone = true;
            kGate.EndRun();
        });
        // This must return in the second pass too, where the worker never parks; otherwise the
        // test would hang here.
        kGate.WaitUntilHeld();
        if (bMayPark)
        {
            EXPECT_TRUE(kGate.IsParked());
            EXPECT_EQ(s_iLeavesLoaded, 0);
            // This thread's load is not held.
            NiSceneStream kOwn;
            EXPECT_TRUE(kOwn.LoadFromMemory(kFile.data(), kFile.size()));
            EXPECT_EQ(s_iLeavesLoaded, 10);
            // The worker is still parked although a complete load ran on this thread in the
            // meantime.
            EXPECT_FALSE(bDone);
            kGate.Release();
        }
        kWorker.join();
        EXPECT_TRUE(bResult);
        // When the worker parks, its 10 leaves and the 10 of this thread's own load add up to 20.
        // In the other pass only the worker loads.
        EXPECT_EQ(s_iLeavesLoaded, bMayPark ? 20 : 10);
        EXPECT_EQ(kGate.GetParkCount(), uParks + (bMayPark ? 1u : 0u));
        EXPECT_FALSE(kGate.IsRunning());
    }
    // The gate outlives this test, so the check is taken out again.
    kGate.SetParkCheck(nullptr);
}

namespace
{
std::vector<NiObject*> s_kPostProcessed;
void RecordTop(NiSceneStream&, NiObject* pkTop)
{
    s_kPostProcessed.push_back(pkTop);
}
} // namespace

TEST_F(NiSceneStreamTest, PostProcessCallbacksSeeEachNonNullTopObject)
{
    const std::vector<uint8_t> kFile = SampleFile(V10_4_0_1);
    s_kPostProcessed.clear();
    ASSERT_GE(NiSceneStream::RegisterPostProcess(RecordTop), 0);
    NiSceneStream kStream;
    const bool bLoaded = kStream.LoadFromMemory(kFile.data(), kFile.size());
    // Unregistered before the assertion, which would leave the test on failure with the callback
    // still in the global list.
    NiSceneStream::UnregisterPostProcess(RecordTop);
    ASSERT_TRUE(bLoaded);
    // The tops are root, null and root, so the callback runs twice with the same pointer and skips
    // the null.
    EXPECT_EQ(s_kPostProcessed, (std::vector<NiObject*>{kStream.GetObjectAt(0), kStream.GetObjectAt(0)}));
    s_kPostProcessed.clear();
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size()));
    EXPECT_TRUE(s_kPostProcessed.empty());
}

namespace
{
std::vector<std::pair<int, uint32_t>> s_kOpens;
SceneBinaryStream* RecordingOpen(const char* pcPath, int iMode, uint32_t uiBufferSize)
{
    // Recorded before the open is tried, so opens that fail are listed as well.
    s_kOpens.push_back({iMode, uiBufferSize});
    return DefaultFileOpen(pcPath, iMode, uiBufferSize);
}
} // namespace

TEST_F(NiSceneStreamTest, FilesGoThroughTheFileOpenHook)
{
    const std::vector<uint8_t> kFile = SampleFile(V10_4_0_1);
    const std::string kPath = ::testing::TempDir() + "scene_stream_test.nif";
    SceneFileOpenFn pfnOld = FileOpenHook;
    FileOpenHook = RecordingOpen;
    s_kOpens.clear();
    {
        NiSceneStream kSource;
        ASSERT_TRUE(kSource.LoadFromMemory(kFile.data(), kFile.size()));
        EXPECT_TRUE(kSource.SaveFile(kPath.c_str()));
        EXPECT_STREQ(kSource.GetPath(), kPath.c_str());

        NiSceneStream kStream;
        EXPECT_TRUE(kStream.LoadFile(kPath.c_str())) << kStream.GetErrorText();
        EXPECT_EQ(SaveBytes(kStream), kFile);
        EXPECT_FALSE(kStream.LoadFile((kPath + ".missing").c_str()));
        EXPECT_EQ(kStream.GetErrorCode(), 1u);
        EXPECT_STREQ(kStream.GetErrorText(), "Cannot open file.");
        EXPECT_FALSE(kStream.SaveFile((kPath + ".missing/x.nif").c_str()));
    }
    FileOpenHook = pfnOld;
    remove(kPath.c_str());
    // In call order: the save, the load, the load of the missing file and the save into a missing
    // folder. Mode 1 is therefore writing and mode 0 reading.
    const std::vector<std::pair<int, uint32_t>> kExpected = {{1, 32768}, {0, 32768}, {0, 32768}, {1, 32768}};
    EXPECT_EQ(s_kOpens, kExpected);
}

namespace
{
// Takes the first uiRoom bytes, then refuses.
class FullStream : public SceneBinaryStream
{
public:
    explicit FullStream(uint32_t uiRoom) : m_uiRoom(uiRoom) {}
    bool IsGood() override { return true; }
    uint32_t Read(void*, uint32_t) override { return 0; }
    uint32_t Write(const void*, uint32_t uiCount) override
    {
        // A write that does not fit is refused whole, with nothing taken from the room that is
        // left.
        if (uiCount > m_uiRoom)
            return 0;
        m_uiRoom -= uiCount;
        return uiCount;
    }
    uint32_t m_uiRoom;
};
} // namespace

TEST_F(NiSceneStreamTest, ASaveThatCannotWriteEverythingFails)
{
    const std::vector<uint8_t> kFile = SampleFile(V10_4_0_1);
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size()));
    // One byte too few, so everything fits except the write that holds the last byte. A save that
    // ignored the result of that write would wrongly report success.
    FullStream kShort((uint32_t)kFile.size() - 1);
    EXPECT_FALSE(kStream.Save(&kShort));
    FullStream kEnough((uint32_t)kFile.size());
    EXPECT_TRUE(kStream.Save(&kEnough));
    EXPECT_EQ(kEnough.m_uiRoom, 0u);
}

TEST_F(NiSceneStreamTest, TexturePaletteHoldsItsTexturesAndIsReplacedWhole)
{
    NiSceneStream kStream;
    NiObjectPtr spFirst = NiSourceTexture::CreateForStream();
    NiObjectPtr spSecond = NiSourceTexture::CreateForStream();
    kStream.GetTexturePalette()->SetTexture("grass.dds", spFirst);
    // One reference is held by spFirst and one by the palette.
    EXPECT_EQ(spFirst->GetRefCount(), 2u);
    EXPECT_EQ(kStream.FindPaletteTexture("grass.dds", nullptr), spFirst.Get());
    EXPECT_EQ(kStream.FindPaletteTexture("GRASS.dds", nullptr), nullptr);
    kStream.GetTexturePalette()->SetTexture("grass.dds", spSecond);
    // Replacing an entry drops the palette's reference to the old texture, so only spFirst still
    // holds it.
    EXPECT_EQ(spFirst->GetRefCount(), 1u);
    EXPECT_EQ(kStream.FindPaletteTexture("grass.dds", nullptr), spSecond.Get());

    RefPtr<TexturePalette> spShared = new DefaultTexturePalette;
    kStream.SetTexturePalette(spShared);
    // The stream's first palette went away when it was replaced, and released the texture it held.
    EXPECT_EQ(spSecond->GetRefCount(), 1u);
    EXPECT_EQ(kStream.FindPaletteTexture("grass.dds", nullptr), nullptr);
    // Without a palette a lookup has to answer null.
    kStream.SetTexturePalette(nullptr);
    EXPECT_EQ(kStream.FindPaletteTexture("grass.dds", nullptr), nullptr);
}

TEST_F(NiSceneStreamTest, PaletteTexturesShowingASubstituteOrNotTexturesDoNotStandIn)
{
    NiSceneStream kStream;
    NiObjectPtr spLeaf = new TestLeaf;
    NiSourceTexture* pkShown = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    NiObjectPtr spShown = pkShown;
    // The last argument marks the data as a substitute image. It is the only difference between
    // this texture and the real one below, which is found.
    pkShown->SetRendererData(new TestTextureData(8, 8, true));
    NiSourceTexture* pkReal = static_cast<NiSourceTexture*>(NiSourceTexture::CreateForStream());
    NiObjectPtr spReal = pkReal;
    pkReal->SetRendererData(new TestTextureData(8, 8, false));
    kStream.GetTexturePalette()->SetTexture("leaf.dds", spLeaf);
    kStream.GetTexturePalette()->SetTexture("shown.dds", spShown);
    kStream.GetTexturePalette()->SetTexture("real.dds", spReal);
    EXPECT_EQ(kStream.FindPaletteTexture("leaf.dds", nullptr), nullptr);
    EXPECT_EQ(kStream.FindPaletteTexture("shown.dds", nullptr), nullptr);
    EXPECT_EQ(kStream.FindPaletteTexture("real.dds", nullptr), spReal.Get());
}

TEST_F(NiSceneStreamTest, SearchAllFindsAnUnmappedSourceTextureByFileNameIgnoringCase)
{
    NiSourceTexture* pkA = NiSourceTexture::CreateFromFile("Rock.DDS", TexturePrefs(), false);
    NiObjectPtr spA = pkA;
    NiSourceTexture* pkB = NiSourceTexture::CreateFromFile("rock.dds", TexturePrefs(), false);
    NiObjectPtr spB = pkB;
    ASSERT_TRUE(pkA && pkB);

    DefaultTexturePalette kPalette;
    // The palette is on the stack, so it gets a reference of its own. Without it, a reference
    // taken and dropped during a call could bring the count to zero and delete it.
    kPalette.IncRefCount();
    EXPECT_EQ(kPalette.GetTexture("rock.dds", nullptr), nullptr);
    kPalette.SetSearchAll(true);
    // Both names match when case is ignored and the search order is not fixed, so either texture
    // is accepted.
    NiObject* pkFound = kPalette.GetTexture("ROCK.dds", nullptr);
    EXPECT_TRUE(pkFound == pkA || pkFound == pkB);
    // Passing the last result makes the search go on to another match, so the second call must
    // give the other texture.
    NiObject* pkOther = kPalette.GetTexture("ROCK.dds", pkFound);
    EXPECT_TRUE(pkOther == pkA || pkOther == pkB);
    EXPECT_NE(pkOther, pkFound);
    EXPECT_EQ(kPalette.GetTexture("sand.dds", nullptr), nullptr);
}

// Each group alone fits the file, but their blocks are allocated up front: a
// table of groups that each claim the whole rest of the file would make a
// small file allocate its size many times over.
TEST_F(NiSceneStreamTest, GroupsTogetherLargerThanTheRestOfTheFileAreRefused)
{
    const uint32_t uiRest = static_cast<uint32_t>(BytesAfterGroupTable());
    ASSERT_GT(uiRest, 8u);

    // With a rest of 100 bytes the cases declare 50 + 50 = 100, 100, 100 + 100 = 200 and 33 + 33 +
    // 35 = 101. The first two load, and the last is refused for a single byte.
    const struct
    {
        const char* pcWhat;
        std::vector<uint32_t> kSizes;
        bool bLoads;
    } akCases[] = {
        {"two groups that share the rest exactly", {uiRest / 2, uiRest - uiRest / 2}, true},
        {"one group of the whole rest", {uiRest}, true},
        {"two groups of the whole rest each", {uiRest, uiRest}, false},
        {"three groups one byte too many", {uiRest / 3, uiRest / 3, uiRest - 2 * (uiRest / 3) + 1}, false},
    };
    for (const auto& kCase : akCases)
    {
        SCOPED_TRACE(kCase.pcWhat);
        const std::vector<uint8_t> kFile = FileWithGroups(kCase.kSizes);
        NiSceneStream kStream;
        EXPECT_EQ(kStream.LoadFromMemory(kFile.data(), kFile.size()), kCase.bLoads);
        if (kCase.bLoads)
            EXPECT_EQ(kStream.GetTopObjectCount(), 1u);
        else
            EXPECT_EQ(kStream.GetErrorCode(), static_cast<uint32_t>(NiSceneStream::ERROR_BAD_DATA));
    }
}

// Both tables grew by one entry per record read, copying the whole table each
// time: a file of a few megabytes kept the loader busy for minutes.
TEST_F(NiSceneStreamTest, LongGroupAndTopObjectTablesLoad)
{
    const uint32_t uiCount = 150000;
    NiSceneWriter kWriter(V10_4_0_1);
    NiSceneWriter::Options kOptions;
    // Groups of size zero take nothing from the rest of the file, so any number of them passes the
    // size check and only the length of the table matters.
    kOptions.m_kGroupSizes.assign(uiCount, 0);
    kWriter.Scene(TwoNodes(), std::vector<int32_t>(uiCount, -1), kOptions);
    const std::vector<uint8_t>& kFile = kWriter.GetBytes();

    // Growing the tables one entry at a time made this load take minutes.
    NiSceneStream kStream;
    ASSERT_TRUE(kStream.LoadFromMemory(kFile.data(), kFile.size())) << kStream.GetErrorText();
    EXPECT_EQ(kStream.GetTopObjectCount(), uiCount);
}

// A file whose class table names a million leaves but holds no records: the
// objects are made one by one as their records are read, so the load fails at
// the first one, having held little more than the file's own tables.
TEST_F(NiSceneStreamTest, AFileNamingManyObjectsWithoutTheirRecordsFailsInLittleMemory)
{
    const uint32_t uiCount = 1000000;
    NiSceneWriter kWriter(V10_4_0_1);
    // Written by hand because Scene would add the records. After the version come the user
    // version, the object count, a table of one class, one class index for each object and a group
    // count of zero; then the file ends.
    kWriter.HeaderLine();
    kWriter.U32(V10_4_0_1);
    kWriter.U32(0);
    kWriter.U32(uiCount);
    kWriter.U16(1);
    kWriter.String("TestLeaf");
    for (uint32_t i = 0; i < uiCount; i++)
        kWriter.U16(0);
    kWriter.U32(0);
    const std::vector<uint8_t>& kFile = kWriter.GetBytes();

    PeakAllocator kPeak(g_Allocator);
    CQAllocator* pkSaved = g_Allocator;
    // Installed before the stream is built and removed after it is destroyed, so blocks the stream
    // allocates are also freed through the counting allocator.
    g_Allocator = &kPeak;
    bool bLoaded;
    {
        NiSceneStream kStream;
        bLoaded = kStream.LoadFromMemory(kFile.data(), kFile.size());
        EXPECT_EQ(kStream.GetErrorCode(), static_cast<uint32_t>(NiSceneStream::ERROR_BAD_DATA));
        EXPECT_EQ(kStream.GetTopObjectCount(), 0u);
    }
    g_Allocator = pkSaved;
    EXPECT_FALSE(bLoaded);
    // The object table (a pointer per named object) and the class of each.
    EXPECT_LE(kPeak.m_uPeak, 6 * kFile.size()) << "peak " << kPeak.m_uPeak << " for a file of " << kFile.size();
}

TEST(NiSceneStreamVersion, VersionFromTextPacksFourNumbers)
{
    EXPECT_EQ(NiSceneStream::VersionFromText("10.4.0.1"), 0x0A040001u);
    EXPECT_EQ(NiSceneStream::VersionFromText("3.3.0.11"), 0x0303000Bu);
    // Each number fills one byte, highest first: 10, 1, 0 and 114 become 0A, 01, 00 and 72.
    EXPECT_EQ(NiSceneStream::VersionFromText("10.1.0.114"), 0x0A010072u);
}

TEST(NiStreamReader, ReadsPastTheEndFailAndDeliverZeros)
{
    const uint8_t auc[] = {1, 2, 3, 'a', '\r', '\n', 'b'};
    NiStreamReader kReader(auc, sizeof(auc));
    uint16_t us = 0;
    EXPECT_TRUE(kReader.ReadU16(us));
    // The bytes 1 and 2 are read with the low byte first.
    EXPECT_EQ(us, 0x0201);
    // A count whose byte size overflows 64 bits is refused, not wrapped.
    EXPECT_FALSE(kReader.CanRead(0x8000000000000001ull, 2));
    EXPECT_TRUE(kReader.HasFailed());

    // The refused CanRead has already marked the reader as failed. Reset clears that and goes back
    // to the first byte, so three single reads are needed to reach the text.
    kReader.Reset(auc, sizeof(auc));
    uint8_t uc;
    kReader.ReadU8(uc);
    kReader.ReadU8(uc);
    kReader.ReadU8(uc);
    char ac[8];
    // The count covers the line end as well: 'a', '\r' and '\n' are consumed but only "a" is
    // stored. One byte remains, too few for the 32-bit read that follows.
    EXPECT_EQ(kReader.ReadTextLine(ac, sizeof(ac)), 3u);
    EXPECT_STREQ(ac, "a");
    uint32_t ui = 7;
    EXPECT_FALSE(kReader.ReadU32(ui));
    EXPECT_EQ(ui, 0u);
    // Once failed, even a read that would fit delivers zeros.
    EXPECT_FALSE(kReader.ReadU8(uc));
    // The byte 'b' is still unread, so the zero comes from the earlier failure and not from the
    // end of the data.
    EXPECT_EQ(uc, 0);
}
