/*
 * Checks named log channels: routing to file and console, limits on names and lines, rolling over
 * to numbered files, and the in-memory ring. The fixture swaps g_Files for a file system whose
 * "LOG/" container records writes in memory, and swaps the console printer for one that collects
 * lines. A logged line passes through a RecordFile into a TRecord in the container's map, where a
 * test can read it even after the channel has closed its file. Channels are global state, so they
 * are freed before the fixture's file system goes away. The last test does without the fixture and
 * writes to a temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "tests/foundation/TestTempDir.h"

namespace fs = std::filesystem;

namespace
{
struct TRecord
{
    std::string strData;
    std::vector<uint32_t> aModes;   // one per open
};

// A file that appends to its record; the record outlives it.
class RecordFile : public CQFile
{
public:
    RecordFile(const char* pszName, TRecord* pRecord) : CQFile(pszName), m_pRecord(pRecord) {}
    bool Read(void*, uint32_t, uint32_t*) override { return false; }
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten) override
    {
        // Data is appended wherever the caller believes the position to be; Seek and Tell below
        // report the end in every case.
        m_pRecord->strData.append(static_cast<const char*>(pBuffer), uCount);
        if (puWritten)
            *puWritten = uCount;
        return true;
    }
    bool SetEnd() override { return true; }
    uint32_t GetSize() override { return static_cast<uint32_t>(m_pRecord->strData.size()); }
    uint32_t Tell() override { return GetSize(); }
    uint32_t Seek(int32_t, int) override { return GetSize(); }
    bool GetTime(TSystemTime*, int) override { return false; }
    bool SetTime(const TSystemTime*, int) override { return false; }
    uint32_t GetAttributes() override { return QFILE_ATTRIBUTE_NORMAL; }

private:
    TRecord* m_pRecord;
};

class RecordContainer : public CQFileContainer
{
public:
    RecordContainer() : CQFileContainer("LOG/") {}
    CQFile* Open(const char* pszPath, uint32_t uMode, uint32_t) override
    {
        // Creates the record on first open, so a file exists for the tests as soon as it is
        // opened, even with nothing written. Map entries keep their address when others are added,
        // which lets RecordFile hold a pointer to one.
        TRecord& record = m_Files[pszPath];
        record.aModes.push_back(uMode);
        // Only this mode empties an existing record; an open in another mode would go on
        // appending.
        if (uMode & QFILE_CREATE_ALWAYS)
            record.strData.clear();
        return new RecordFile(pszPath, &record);
    }
    bool Delete(const char*) override { return false; }
    bool Rename(const char*, const char*) override { return false; }
    bool MakeDir(const char*) override { return false; }
    CQFileFind* FindFirst(const char*) override { return nullptr; }

    // Clearing the map destroys the records that open RecordFiles point to, so a channel's file
    // must be closed before that and before its next write.
    std::map<std::string, TRecord> m_Files;   // by path inside the container
};

// Global because the console hook is a plain function pointer with no room for a context.
std::vector<std::string> s_aConsole;
void ConsolePrint(const char* pszLine) { s_aConsole.push_back(pszLine); }

// A file system with one recording container under "LOG/" and a console
// stand-in; frees the channels a test opened.
class LogTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        // Both globals are saved here and put back in TearDown, so tests outside the fixture see
        // what was there before.
        m_pPreviousFiles = g_Files;
        m_pFiles = new CQFiles();
        m_pContainer = new RecordContainer();
        m_pFiles->AddContainer(m_pContainer);
        g_Files = m_pFiles;
        m_pfnPreviousConsole = LogSetConsolePrint(ConsolePrint);
        s_aConsole.clear();
    }
    void TearDown() override
    {
        // Runs while the container still exists, since the channels' files write into its records.
        // The lookup skips names that were refused or that the test has already freed.
        for (const std::string& name : m_aOpened) {
            if (LogFindChannel(name.c_str()))
                LogOpen(name.c_str(), nullptr, 0);
        }
        LogSetConsolePrint(m_pfnPreviousConsole);
        g_Files = m_pPreviousFiles;
        delete m_pFiles;
    }
    void Open(const char* pszName, const char* pszPath, uint32_t uRing = 0)
    {
        // Noted before the open, whether or not LogOpen accepts the name; TearDown sorts that out.
        m_aOpened.push_back(pszName);
        LogOpen(pszName, pszPath, uRing);
    }
    // Looking up a missing path creates an empty record, after which Exists returns true. Check
    // Exists first where the difference matters.
    const std::string& File(const char* pszPath) { return m_pContainer->m_Files[pszPath].strData; }
    bool Exists(const char* pszPath) const { return m_pContainer->m_Files.count(pszPath) != 0; }

    RecordContainer* m_pContainer = nullptr;

private:
    CQFiles* m_pFiles = nullptr;
    CQFiles* m_pPreviousFiles = nullptr;
    TLogConsolePrint m_pfnPreviousConsole = nullptr;
    std::vector<std::string> m_aOpened;
};

TEST_F(LogTest, ChannelsRouteLinesToFileAndConsole)
{
    struct TCase
    {
        const char* pszWhat;
        // Works on the fixture through a LogTest reference, which is why Open has to be public
        // there.
        std::function<void(LogTest&)> setUp;
        const char* pszChannel;
        const char* pszFile;        // expected content of LOG/t.log, or null: no file
        const char* pszConsole;     // expected console line, or null: none
    };
    const TCase aCases[] = {
        {"predefined INFO echoes only", [](LogTest&) {}, "INFO", nullptr, "INFO: hello 7\r\n"},
        {"predefined ERR echoes only", [](LogTest&) {}, "ERR", nullptr, "ERR: hello 7\r\n"},
        {"unknown name", [](LogTest&) {}, "NOPE", nullptr, nullptr},
        {"names are case-sensitive", [](LogTest&) {}, "info", nullptr, nullptr},
        {"file channel", [](LogTest& t) { t.Open("CH", "LOG/t.log"); }, "CH", "CH: hello 7\r\n", nullptr},
        {"muted channel",
         [](LogTest& t) {
             t.Open("CH", "LOG/t.log");
             // Flags are set on the channel after opening, because opening starts it without them,
             // as the reopening case below shows.
             LogFindChannel("CH")->m_uFlags |= LOG_FLAG_MUTED;
         },
         "CH", nullptr, nullptr},
        {"echo and file",
         [](LogTest& t) {
             t.Open("CH", "LOG/t.log");
             LogFindChannel("CH")->m_uFlags |= LOG_FLAG_ECHO;
         },
         "CH", "CH: hello 7\r\n", "CH: hello 7\r\n"},
        {"reopening drops the echo",
         [](LogTest& t) {
             t.Open("CH", "LOG/old.log");
             LogFindChannel("CH")->m_uFlags |= LOG_FLAG_ECHO;
             t.Open("CH", "LOG/t.log");
         },
         "CH", "CH: hello 7\r\n", nullptr},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.pszWhat);
        m_pContainer->m_Files.clear();
        s_aConsole.clear();
        c.setUp(*this);
        LogPrintf(c.pszChannel, "hello %d\r\n", 7);
        if (c.pszFile) {
            EXPECT_EQ(File("t.log"), c.pszFile);
            // Exactly one open, and one that starts the file afresh.
            EXPECT_EQ(m_pContainer->m_Files["t.log"].aModes, std::vector<uint32_t>{QFILE_CREATE_ALWAYS});
        } else {
            // A muted channel has opened its file but written nothing, so an empty file passes as
            // well as a missing one.
            EXPECT_TRUE(!Exists("t.log") || File("t.log").empty());
        }
        if (c.pszConsole)
            EXPECT_EQ(s_aConsole, std::vector<std::string>{c.pszConsole});
        else
            EXPECT_TRUE(s_aConsole.empty());
        // Closes the file before the next round clears the map, and drops the flags this case has
        // set.
        LogOpen("CH", nullptr, 0);
    }
}

TEST_F(LogTest, OpenAndFreeChannels)
{
    Open("FIRST", "LOG/a.log");
    TLogChannel* pChannel = LogFindChannel("FIRST");
    ASSERT_NE(pChannel, nullptr);
    EXPECT_STREQ(pChannel->m_szBasePath, "LOG/a.log");
    // The number the next rolled-over file will carry, as in game_1.log.
    EXPECT_EQ(pChannel->m_uRollOver, 1u);

    // A null path frees the channel and the next open may take its record.
    LogOpen("FIRST", nullptr, 0);
    EXPECT_EQ(LogFindChannel("FIRST"), nullptr);

    // Texts that do not fit are refused rather than cut to another name.
    const std::string longName(32, 'N');
    Open(longName.c_str(), "LOG/b.log");
    EXPECT_EQ(LogFindChannel(longName.c_str()), nullptr);
    // The 31-character name is what cutting the 32-character one would have left.
    EXPECT_EQ(LogFindChannel(longName.substr(0, 31).c_str()), nullptr);
    const std::string longPath = "LOG/" + std::string(124, 'p');
    Open("LONGPATH", longPath.c_str());
    EXPECT_EQ(LogFindChannel("LONGPATH"), nullptr);
    // 4 + 123 = 127 characters is accepted, while the 128 of the path above are refused.
    const std::string fitPath = "LOG/" + std::string(123, 'p');
    Open("FITPATH", fitPath.c_str());
    EXPECT_NE(LogFindChannel("FITPATH"), nullptr);
}

TEST_F(LogTest, LongLinesAreCutAtTheLineBuffer)
{
    Open("LONG", "LOG/long.log");
    const std::string text(10000, 'x');
    LogPrintf("LONG", "%s\r\n", text.c_str());
    const std::string& data = File("long.log");
    // The prefix counts towards the limit, and one byte of the buffer goes to the terminating
    // null.
    ASSERT_EQ(data.size(), LOG_LINE_SIZE - 1);
    EXPECT_EQ(data.substr(0, 6), "LONG: ");
    // Only 'x' follows the prefix up to the end, so the line break was cut off along with the rest
    // of the text.
    EXPECT_EQ(data.find_first_not_of('x', 6), std::string::npos);
}

TEST_F(LogTest, RollOverPastFiftyMillionBytes)
{
    struct TCase
    {
        const char* pszBase;
        const char* pszFirst;
        const char* pszSecond;
    };
    // The number goes before the last dot of the file name, or at the end if the name has none. A
    // dot in a directory, as in v1.2, does not count.
    const TCase aCases[] = {
        {"LOG/game.log", "game_1.log", "game_2.log"},
        {"LOG/gamelog", "gamelog_1", "gamelog_2"},
        {"LOG/v1.2/game", "v1.2/game_1", "v1.2/game_2"},
        {"LOG/a.b.log", "a.b_1.log", "a.b_2.log"},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(c.pszBase);
        m_pContainer->m_Files.clear();
        Open("ROLL", c.pszBase);
        TLogChannel* pChannel = LogFindChannel("ROLL");
        const std::string line = "ROLL: 0123\r\n";
        LogPrintf("ROLL", "0123\r\n");
        // The prefix and the line break are counted too: "ROLL: 0123\r\n" is 12 bytes.
        EXPECT_EQ(pChannel->m_uBytesWritten, line.size());

        // Exactly the limit stays in the file; one more byte rolls over.
        pChannel->m_uBytesWritten = LOG_ROLL_OVER_BYTES - 2 * line.size();
        LogPrintf("ROLL", "0123\r\n");
        EXPECT_EQ(pChannel->m_uBytesWritten, LOG_ROLL_OVER_BYTES - line.size());
        LogPrintf("ROLL", "0123\r\n");
        EXPECT_EQ(pChannel->m_uBytesWritten, uint32_t{LOG_ROLL_OVER_BYTES});
        EXPECT_FALSE(Exists(c.pszFirst));
        // This line is as long as the others and takes the counter past the limit. It still goes
        // whole into the old file as the fourth line, and the switch comes after it.
        LogPrintf("ROLL", "%s\r\n", "last");
        // Skips "LOG/", as the container's paths start behind its prefix.
        const char* pszInside = c.pszBase + 4;
        EXPECT_EQ(File(pszInside).size(), 4 * line.size());
        EXPECT_EQ(File(pszInside).substr(3 * line.size()), "ROLL: last\r\n");
        // The next file is opened at once, before any line goes to it.
        ASSERT_TRUE(Exists(c.pszFirst));
        EXPECT_EQ(File(c.pszFirst), "");
        EXPECT_EQ(pChannel->m_uBytesWritten, 0u);

        LogPrintf("ROLL", "next\r\n");
        EXPECT_EQ(File(c.pszFirst), "ROLL: next\r\n");
        pChannel->m_uBytesWritten = LOG_ROLL_OVER_BYTES;
        LogPrintf("ROLL", "x\r\n");
        EXPECT_TRUE(Exists(c.pszSecond));
        // The base path stays without a number, so the second file is game_2.log and not
        // game_1_2.log.
        EXPECT_STREQ(pChannel->m_szBasePath, c.pszBase);
        // The channel must let go of its record before the next round clears the map.
        LogOpen("ROLL", nullptr, 0);
    }
}

// The ring keeps the last lines in memory and writes them oldest first when
// the channel is switched off.
TEST_F(LogTest, RingFlushesOldestFirst)
{
    struct TCase
    {
        uint32_t uRing;
        int nLines;
        const char* pszExpected;
    };
    const TCase aCases[] = {
        {3, 5, "NET: 3\r\nNET: 4\r\nNET: 5\r\n"},
        {3, 2, "NET: 1\r\nNET: 2\r\n"},
        {3, 3, "NET: 1\r\nNET: 2\r\nNET: 3\r\n"},
        {1, 4, "NET: 4\r\n"},
        {4, 0, ""},
    };
    for (const TCase& c : aCases) {
        SCOPED_TRACE(testing::Message() << c.uRing << " lines, " << c.nLines << " logged");
        m_pContainer->m_Files.clear();
        s_aConsole.clear();
        Open("NET", "LOG/net.log", c.uRing);
        TLogChannel* pChannel = LogFindChannel("NET");
        // The ring flag is set before the ring is switched on. Echo is set as well, to show that
        // buffered lines do not reach the console.
        pChannel->m_uFlags |= LOG_FLAG_RING | LOG_FLAG_ECHO;
        LogSetRingBuffer(true);
        for (int i = 1; i <= c.nLines; ++i)
            LogPrintf("NET", "%d\r\n", i);
        // While the ring collects, the log file is not even opened.
        EXPECT_FALSE(Exists("net.log"));
        EXPECT_TRUE(s_aConsole.empty());

        LogSetRingBuffer(false);
        EXPECT_EQ(File("net.log"), c.pszExpected);
        // Switching off trades the ring flag for the muted one and gives up the line storage.
        EXPECT_EQ(pChannel->m_uFlags & (LOG_FLAG_RING | LOG_FLAG_MUTED), uint32_t{LOG_FLAG_MUTED});
        EXPECT_EQ(pChannel->m_ppRingLines, nullptr);
        EXPECT_EQ(pChannel->m_uRingLines, 0u);
        // Muted now: nothing more reaches the file.
        LogPrintf("NET", "after\r\n");
        EXPECT_EQ(File("net.log"), c.pszExpected);
    }
}

TEST_F(LogTest, RingLinesAreCutAndDroppedWithoutStorage)
{
    Open("NET", "LOG/net.log", 2);
    TLogChannel* pChannel = LogFindChannel("NET");
    pChannel->m_uFlags |= LOG_FLAG_RING;
    // Ring mode before the ring exists: the line is dropped.
    LogPrintf("NET", "early\r\n");
    LogSetRingBuffer(true);
    LogPrintf("NET", "%s", std::string(700, 'r').c_str());

    // Reopened with another count, the old two-line ring must not be filled
    // as if it had eight lines.
    Open("NET", "LOG/net.log", 8);
    // The pointer from the first Open is used again, so reopening a live name must keep its
    // channel record.
    pChannel->m_uFlags |= LOG_FLAG_RING;
    for (int i = 0; i < 8; ++i)
        LogPrintf("NET", "%d\r\n", i);
    LogSetRingBuffer(false);
    // All eight lines were dropped, because the ring was not switched on again after the reopen;
    // the flush finds nothing to write.
    EXPECT_EQ(File("net.log"), "");

    Open("NET", "LOG/net.log", 2);
    pChannel->m_uFlags |= LOG_FLAG_RING;
    LogSetRingBuffer(true);
    LogPrintf("NET", "%s", std::string(700, 'r').c_str());
    LogSetRingBuffer(false);
    // The five characters of "NET: " and the terminating null come out of the ring line's size,
    // and the rest is text.
    EXPECT_EQ(File("net.log"), "NET: " + std::string(LOG_RING_LINE_SIZE - 1 - 5, 'r'));
}

TEST(Log, WithoutFileSystemWritesUnderTheLocalDirectory)
{
    const TestTempDir root("log");
    fs::create_directories(root.Path("quandor"));
    const char* pszOld = getenv("XDG_DATA_HOME");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string old = pszOld ? pszOld : "";
    setenv("XDG_DATA_HOME", root.Root().c_str(), 1);
    CQFiles* pPrevious = g_Files;
    // Must be null before LogOpen, so that the channel goes to disk instead of through a file
    // system.
    g_Files = nullptr;

    LogOpen("LOCALCH", "LOCAL/local.log", 0);
    LogPrintf("LOCALCH", "on disk %s\r\n", "here");
    LogOpen("LOCALCH", nullptr, 0);   // closes the file

    g_Files = pPrevious;
    // A variable that was not set has to be removed again; setting it to an empty string would not
    // be the same.
    if (pszOld)
        setenv("XDG_DATA_HOME", old.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    // "LOCAL/" led to the quandor directory under XDG_DATA_HOME. The channel was closed above, so
    // the line has reached the disk by now.
    EXPECT_EQ(root.Read("quandor/local.log"), "LOCALCH: on disk here\r\n");
}
}
