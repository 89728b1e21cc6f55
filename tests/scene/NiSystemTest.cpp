/*
 * Exercises the system layer under the scene code: file and memory streams, text lines, texture
 * search paths, string comparison, timing, locks, file hooks, module start-up and message boxes.
 * Small helpers create and read real files with plain stdio, so the stream classes are checked
 * against an independent view of the bytes. Several tests change process-wide state such as the
 * default search folder or the message hooks and set it back before they end. The module and
 * message tests record callbacks in globals, because the hooks are plain function pointers that
 * cannot capture locals.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/scene/NiSystem.h"
#include "platform/os/OSCritSection.h"
#include "platform/os/OSDebug.h"
#include "platform/os/OSTime.h"

namespace
{
std::string TempPath(const char* pcName)
{
    return ::testing::TempDir() + pcName;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::FILE* pFile = std::fopen(path.c_str(), "wb");
    // ASSERT macros return from the enclosing function, so the helper has to be void. A failure
    // here leaves the helper but does not by itself stop the calling test.
    ASSERT_NE(pFile, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), pFile);
    std::fclose(pFile);
}

std::string ReadBytes(const std::string& path)
{
    std::string bytes;
    std::FILE* pFile = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened gives an empty string, the same result as an empty file.
    if (!pFile)
        return bytes;
    char ac[256];
    size_t n;
    while ((n = std::fread(ac, 1, sizeof(ac), pFile)) > 0)
        bytes.append(ac, n);
    std::fclose(pFile);
    return bytes;
}

std::string Read(SceneBinaryStream& stream, uint32_t uiCount)
{
    std::string bytes(uiCount, '\0');
    // The string is cut to the count the stream reports, so a short read shows up as a shorter
    // string instead of trailing zero bytes.
    bytes.resize(stream.Read(bytes.data(), uiCount));
    return bytes;
}
} // namespace

TEST(NiSystem, FileStreamReadsAndSeeksThroughASmallBuffer)
{
    std::string path = TempPath("ni_read.bin");
    WriteBytes(path, "0123456789abcdefghij");

    // A 4-byte buffer over 20 bytes makes the reads below cross buffer boundaries.
    SceneFileStream stream(path.c_str(), SceneFileStream::MODE_READ, 4);
    ASSERT_TRUE(stream.IsGood());
    EXPECT_EQ(stream.GetSize(), 20u);
    EXPECT_EQ(Read(stream, 10), "0123456789");   // rest read directly
    EXPECT_EQ(Read(stream, 3), "abc");            // buffer refilled with "abcd"
    stream.Seek(-2, SceneFileStream::SEEK_FROM_CURRENT);   // inside the buffer
    EXPECT_EQ(Read(stream, 4), "bcde");
    // The reader stands at 15 after "bcde", so +3 must land on 18, the "i". Bytes already buffered
    // but not yet handed out must not count towards the offset.
    stream.Seek(3, SceneFileStream::SEEK_FROM_CURRENT);    // beyond it: corrected
    EXPECT_EQ(Read(stream, 2), "ij");
    stream.Seek(1, SceneFileStream::SEEK_FROM_START);
    EXPECT_EQ(Read(stream, 2), "12");
    stream.Seek(-1, SceneFileStream::SEEK_FROM_END);
    EXPECT_EQ(Read(stream, 5), "j");   // short at the end of the file
    EXPECT_EQ(Read(stream, 5), "");
    // Reaching the end of the file is not an error; the short counts alone report it.
    EXPECT_TRUE(stream.IsGood());

    SceneFileStream missing(TempPath("ni_missing.bin").c_str(), SceneFileStream::MODE_READ, 4);
    EXPECT_FALSE(missing.IsGood());
    EXPECT_EQ(Read(missing, 4), "");
    std::remove(path.c_str());
}

TEST(NiSystem, FileStreamWritesEveryByteAcrossBufferBoundaries)
{
    std::string path = TempPath("ni_write.bin");
    // Sizes 0 and 1 leave next to no buffering, 4 is overrun by the 9-byte write, and 64 holds the
    // whole 12 bytes until the seek.
    for (uint32_t uiBuffer : {0u, 1u, 4u, 64u})
    {
        SCOPED_TRACE(uiBuffer);
        {
            // The inner scope destroys the stream, which puts the remaining bytes in the file
            // before ReadBytes opens it.
            SceneFileStream stream(path.c_str(), SceneFileStream::MODE_WRITE, uiBuffer);
            ASSERT_TRUE(stream.IsGood());
            EXPECT_EQ(stream.Write("ab", 2), 2u);
            EXPECT_EQ(stream.Write("cdefghijk", 9), 9u);
            EXPECT_EQ(stream.Write("l", 1), 1u);
            // Seeking flushes the buffered bytes first.
            stream.Seek(0, SceneFileStream::SEEK_FROM_START);
            EXPECT_EQ(stream.Write("A", 1), 1u);
        }
        EXPECT_EQ(ReadBytes(path), "Abcdefghijkl");
    }
    {
        // Appends to the 12 bytes left by the last pass of the loop, so the file is removed only
        // after this step.
        SceneFileStream stream(path.c_str(), SceneFileStream::MODE_APPEND, 4);
        EXPECT_EQ(stream.Write("mn", 2), 2u);
    }
    EXPECT_EQ(ReadBytes(path), "Abcdefghijklmn");
    std::remove(path.c_str());
}

TEST(NiSystem, FailedWriteMakesTheFileStreamNotGood)
{
    // On Linux this device opens normally but fails writes as if the disk were full. Platforms
    // without it skip the test.
    SceneFileStream stream("/dev/full", SceneFileStream::MODE_WRITE, 4);
    if (!stream.IsGood())
        GTEST_SKIP() << "no /dev/full";
    // Two bytes fit in the 4-byte buffer, so the error cannot show yet. It appears with the next
    // write, and from then on the stream takes nothing more.
    EXPECT_EQ(stream.Write("ab", 2), 2u);        // still buffered
    EXPECT_EQ(stream.Write("cdefgh", 6), 0u);    // the full buffer fails to go out
    EXPECT_FALSE(stream.IsGood());
    EXPECT_EQ(stream.Write("x", 1), 0u);
}

TEST(NiSystem, MemoryStreamGrowsAndFixedBlocksRefuseWrites)
{
    SceneMemoryStream stream;
    EXPECT_EQ(stream.GetCapacity(), 1024u);
    std::vector<char> bytes(5000);
    // 7 is odd, so the pattern runs through 256 different byte values before it repeats, and
    // misplaced blocks show up in the comparison.
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (char)(i * 7);
    EXPECT_EQ(stream.Write(bytes.data(), 1500), 1500u);
    // 1024 doubles to 2048, enough for 1500 bytes. The next write needs 5000, more than the
    // doubled 4096, so the capacity becomes exactly 5000.
    EXPECT_EQ(stream.GetCapacity(), 2048u);
    EXPECT_EQ(stream.Write(bytes.data() + 1500, 3500), 3500u);
    EXPECT_EQ(stream.GetCapacity(), 5000u);   // doubling was not enough
    EXPECT_EQ(std::memcmp(stream.GetBuffer(), bytes.data(), 5000), 0);

    std::vector<char> back(6000);
    // Reading starts at the first byte although 5000 have just been written, so the read and write
    // positions are separate. The second read gets the 10 bytes that are left.
    EXPECT_EQ(stream.Read(back.data(), 4990), 4990u);
    EXPECT_EQ(stream.Read(back.data() + 4990, 1000), 10u);
    EXPECT_EQ(std::memcmp(back.data(), bytes.data(), 5000), 0);
    EXPECT_TRUE(stream.IsGood());

    // Detaching hands the block to the caller, who frees it with QFreeObject.
    char* pcDetached = stream.DetachBuffer();
    EXPECT_EQ(pcDetached[4999], bytes[4999]);
    QFreeObject(pcDetached);

    SceneMemoryStream fixed("xyz", 3);
    EXPECT_EQ(fixed.Write("a", 1), 0u);
    EXPECT_EQ(Read(fixed, 8), "xyz");
}

TEST(NiSystem, TextLinesAndTheHeaderLine)
{
    SceneMemoryStream lines("xy\r\nz", 5);
    char acLine[128];
    // The result counts the bytes consumed, line ending included: "xy" plus carriage return and
    // line feed makes 4, while the stored text drops both.
    EXPECT_EQ(ReadTextLine(lines, acLine, sizeof(acLine)), 4u);
    EXPECT_STREQ(acLine, "xy");
    EXPECT_EQ(ReadTextLine(lines, acLine, sizeof(acLine)), 1u);   // ends with the data
    EXPECT_STREQ(acLine, "z");

    SceneMemoryStream longLine("abcdef\n", 7);
    EXPECT_EQ(ReadTextLine(longLine, acLine, 4), 3u);   // size - 1 characters stored
    EXPECT_STREQ(acLine, "abc");
    EXPECT_EQ(ReadTextLine(longLine, acLine, 4), 3u);
    EXPECT_STREQ(acLine, "def");
    // A count of 1 with empty text is an empty line, so callers must test the count, not the text,
    // to detect the end of the data.
    EXPECT_EQ(ReadTextLine(longLine, acLine, 4), 1u);   // the line feed left over
    EXPECT_STREQ(acLine, "");

    SceneMemoryStream out;
    const char* pcHeader = "Veldrane File Format, Version 10.4.0.1\n";
    EXPECT_EQ(WriteSceneFileHeaderLine(out), std::strlen(pcHeader));
    EXPECT_EQ(std::string(out.GetBuffer(), out.GetSize()), pcHeader);
    SceneMemoryStream fixed("", 0);
    EXPECT_EQ(WriteSceneFileHeaderLine(fixed), 0u);
}

TEST(NiSystem, SearchPathCandidatesInOrder)
{
    SceneFileRecord record;
    std::strcpy(record.m_acFilePath, "folder\\tex.dds");
    // Takes the path of a file and keeps everything up to and including the last separator.
    SetReferenceFolder("C:\\scene\\model.nif", record);
    EXPECT_STREQ(record.m_acReferenceFolder, "C:\\scene\\");

    auto Candidates = [&](SceneSearchPath& search) {
        std::vector<std::string> paths;
        char acPath[SCENE_MAX_PATH];
        // The limit of 10 makes a search that never ends fail the comparison instead of hanging
        // the test.
        while (search.NextPath(acPath) && paths.size() < 10)
            paths.push_back(acPath);
        return paths;
    };
    SceneSearchPath search(&record);
    // Set after the search was constructed and still used, so the folder is looked up while
    // candidates are produced. It is global and is emptied again below.
    SetDefaultSearchFolder("D:\\tex");
    EXPECT_EQ(Candidates(search), (std::vector<std::string>{"folder\\tex.dds", "tex.dds", "C:\\scene\\folder\\tex.dds",
                                                            "C:\\scene\\tex.dds", "D:\\tex\\tex.dds"}));
    search.Reset();
    SetDefaultSearchFolder("");
    EXPECT_EQ(Candidates(search).size(), 4u);   // no default folder: ends after the reference folder

    // A reference folder without its separator still gets one; forward
    // slashes count as separators.
    std::strcpy(record.m_acReferenceFolder, "data/models");
    std::strcpy(record.m_acFilePath, "tex/a.dds");
    search.Reset();
    std::vector<std::string> paths = Candidates(search);
    ASSERT_EQ(paths.size(), 4u);
    EXPECT_EQ(paths[1], "a.dds");
    EXPECT_EQ(paths[2], "data/models\\tex/a.dds");

    // A candidate longer than a path is skipped rather than cut short.
    std::string longFolder(245, 'f');   // fits with the file name only
    std::strcpy(record.m_acReferenceFolder, longFolder.c_str());
    std::strcpy(record.m_acFilePath, "sub\\texture.dds");
    search.Reset();
    EXPECT_EQ(Candidates(search), (std::vector<std::string>{"sub\\texture.dds", "texture.dds", longFolder + "\\texture.dds"}));

    SetReferenceFolder("", record);
    EXPECT_STREQ(record.m_acReferenceFolder, "");
    SceneSearchPath empty;
    char acPath[SCENE_MAX_PATH];
    EXPECT_FALSE(empty.NextPath(acPath));
}

TEST(NiSystem, StrCompareIsUnsignedBytewise)
{
    struct Case
    {
        const char* a;
        const char* b;
        int iResult;
    };
    // Results are exactly -1, 0 or 1, not a byte difference. "\x80" sorts after "a" because 128 >
    // 97; read as signed char it would be -128 and sort first.
    const Case aCases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},
        {"", "", 0},       {"\x80", "a", 1},   {"A", "a", -1},
    };
    for (const Case& c : aCases)
        EXPECT_EQ(StrCompare(c.a, c.b), c.iResult) << c.a << " / " << c.b;
}

TEST(NiSystem, SecondsCountFromTheFirstCall)
{
    float fFirst = NiGetSeconds();
    EXPECT_GE(fFirst, 0.0f);
    OSSleep(20);
    float fLater = NiGetSeconds();
    // The 20 ms sleep may measure slightly short on a coarse timer, hence 15 ms. The upper limit
    // would catch a result in milliseconds, which would be about 20.
    EXPECT_GE(fLater - fFirst, 0.015f);
    EXPECT_LT(fLater - fFirst, 5.0f);
}

TEST(NiSystem, CritSectionRecordsOwnerAndNesting)
{
    CritSection cs;
    EXPECT_EQ(cs.GetOwningThreadID(), 0u);
    cs.Lock();
    cs.Lock();
    EXPECT_EQ(cs.GetLockCount(), 2u);
    EXPECT_EQ(cs.GetOwningThreadID(), OSCurrentThreadId());

    uint32_t uiOtherId = 0, uiOwnerSeen = 0, uiCountSeen = 0;
    std::thread other([&] {
        uiOtherId = OSCurrentThreadId();
        CritSectionLock lock(cs);   // waits for the main thread
        uiOwnerSeen = cs.GetOwningThreadID();
        uiCountSeen = cs.GetLockCount();
    });
    // Gives the other thread time to reach the lock while it is still held twice; the checks hold
    // even if it gets there later.
    OSSleep(10);
    cs.Unlock();
    // One unlock of two keeps ownership here. This must be read before the second Unlock, after
    // which the other thread may hold the lock and change the count.
    EXPECT_EQ(cs.GetLockCount(), 1u);
    cs.Unlock();
    other.join();
    // The join makes the values written by the other thread visible here without a lock of their
    // own.
    EXPECT_EQ(uiOwnerSeen, uiOtherId);
    EXPECT_EQ(uiCountSeen, 1u);
    EXPECT_EQ(cs.GetLockCount(), 0u);
    EXPECT_EQ(cs.GetOwningThreadID(), 0u);
}

TEST(NiSystem, FileExistsHookNeverChangesTheFile)
{
    std::string path = TempPath("ni_exists.bin");
    WriteBytes(path, "keep");
    EXPECT_TRUE(FileExistsHook(path.c_str(), 0));
    // Asking about a write mode must not open the file that way, since that could empty it or,
    // further down, create it.
    EXPECT_TRUE(FileExistsHook(path.c_str(), 1));
    EXPECT_TRUE(FileExistsHook(path.c_str(), 2));
    EXPECT_EQ(ReadBytes(path), "keep");
    std::remove(path.c_str());
    EXPECT_FALSE(FileExistsHook(path.c_str(), 1));
    EXPECT_FALSE(FileExistsHook(path.c_str(), 0));
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);   // not created

    SceneBinaryStream* pStream = FileOpenHook(path.c_str(), 1, 16);
    ASSERT_NE(pStream, nullptr);
    EXPECT_TRUE(pStream->IsGood());
    EXPECT_EQ(pStream->Write("new", 3), 3u);
    // The caller owns the stream; deleting it closes the file, so the bytes are there for
    // ReadBytes.
    delete pStream;
    EXPECT_EQ(ReadBytes(path), "new");
    std::remove(path.c_str());
}

namespace
{
std::vector<std::string> g_ModuleCalls;
void StartMid() { g_ModuleCalls.push_back("+Mid"); }
void StopMid() { g_ModuleCalls.push_back("-Mid"); }
void StartLate() { g_ModuleCalls.push_back("+Late"); }
void StopLate() { g_ModuleCalls.push_back("-Late"); }
void StartLoopA() { g_ModuleCalls.push_back("+LoopA"); }
} // namespace

TEST(NiSystem, ModulesStartByDependencyLevelAndStopInReverse)
{
    // Registered before the module it depends on: levels, not table order,
    // decide. A dependency cycle must not hang the start-up.
    RegisterSceneModule("TestLate", &StartLate, &StopLate, "TestMid");
    RegisterSceneModule("TestMid", &StartMid, &StopMid, "NiMain");
    RegisterSceneModule("TestLoopA", &StartLoopA, nullptr, "TestLoopB");
    RegisterSceneModule("TestLoopB", nullptr, nullptr, "TestLoopA");
    ASSERT_NE(FindSceneModule("TestMid"), nullptr);
    // The level stays at -1 until InitSceneModules works it out.
    EXPECT_EQ(FindSceneModule("TestMid")->m_iLevel, -1);
    EXPECT_EQ(FindSceneModule("TestNone"), nullptr);

    InitSceneModules();
    EXPECT_EQ(FindSceneModule("NiSystem")->m_iLevel, 0);
    EXPECT_EQ(FindSceneModule("NiMain")->m_iLevel, 1);
    // A level is one more than that of the module depended on: NiSystem 0, NiMain 1, TestMid 2,
    // TestLate 3.
    EXPECT_EQ(FindSceneModule("TestMid")->m_iLevel, 2);
    EXPECT_EQ(FindSceneModule("TestLate")->m_iLevel, 3);
    EXPECT_TRUE(NiSystemIsSetUp());
    // TestLoopA is started once despite the cycle, and the null callbacks of TestLoopB are passed
    // over.
    EXPECT_EQ(g_ModuleCalls, (std::vector<std::string>{"+Mid", "+Late", "+LoopA"}));

    g_ModuleCalls.clear();
    ShutdownSceneModules();
    EXPECT_EQ(g_ModuleCalls, (std::vector<std::string>{"-Late", "-Mid"}));
    EXPECT_FALSE(NiSystemIsSetUp());
}

namespace
{
std::string g_MessageSeen;
uint32_t g_uiStyleSeen = 0;
int RecordMessageBox(const char* pszText, const char* pszCaption, uint32_t uStyle)
{
    // The caption may be null, and building a std::string from null is undefined, so a marker text
    // takes its place.
    g_MessageSeen = std::string(pszText) + "|" + (pszCaption ? pszCaption : "(none)");
    g_uiStyleSeen = uStyle;
    return IDOK;
}
} // namespace

TEST(NiSystem, SceneMessagesGoTopMostWithoutCaption)
{
    OSMessageBoxHook pOld = OSSetMessageBoxHook(&RecordMessageBox);
    ShowSceneMessage("Cannot find texture");
    OSSetMessageBoxHook(pOld);
    EXPECT_EQ(g_MessageSeen, "Cannot find texture|(none)");
    EXPECT_EQ(g_uiStyleSeen, (uint32_t)MB_TOPMOST);

    // With the hook null the call just has to return; the saved hook goes back afterwards for
    // later tests.
    SceneMessageFn pSaved = MessageHook;
    MessageHook = nullptr;
    ShowSceneMessage("ignored");   // no hook: nothing happens
    MessageHook = pSaved;
}
