// The demo recording: the header a replay rebuilds the map from, written
// through a temporary file renamed over the recording, and read back with
// and without the random map's keys.
#include <gtest/gtest.h>

#include <filesystem>

#include "Src/Game/GameMap/CMapEventQueue.h"
#include "Src/Game/GameMap/MapDemo.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQTextVariants.h"
#include "tests/foundation/TestFilesScope.h"

namespace
{
// Opens the protected recorder pointer to the test, which must see that OpenDemo attached the ini
// it returns.
class RecordingQueue : public CMapEventQueue
{
public:
    CQVarObject* Recorder() const { return m_pRecorder; }
};

struct TDemoCase
{
    const char* m_pszName;
    bool m_bSeed;
    bool m_bRandomMap;
};

class MapDemoTest : public testing::TestWithParam<TDemoCase>
{
protected:
    // Backs the LOCAL/ prefix with a scratch directory: LOCAL/Capture/Demo.exd and
    // Path("Capture/Demo.exd") are the same file.
    TestDiskFiles m_Files{"mapdemo", "LOCAL/"};
};

TEST_P(MapDemoTest, TheHeaderReadsBackWithItsKeys)
{
    const TDemoCase& k = GetParam();
    TDemoHeader kHeader;
    kHeader.m_strMapFile = CQString("DATA/Maps/Ridge.map");
    kHeader.m_bHasSeed = k.m_bSeed;
    kHeader.m_uSeed = 0xC0FFEE01u;
    kHeader.m_bRandomMap = k.m_bRandomMap;
    // The random map's values are set in every case, even with the flag off. Reading back an empty
    // template and zeros then shows that the flag decides, not the values.
    kHeader.m_strTemplate = CQString("Canyons");
    kHeader.m_iSize = 192;
    kHeader.m_iPlayers = 4;
    RecordingQueue kQueue;
    CQIni* pIni = OpenDemo(kQueue, kHeader);
    EXPECT_EQ(kQueue.Recorder(), pIni);
    pIni->SetVar(CQSID("event_0", true), str(CQString("move")));
    // The queue has to let go before the release, which may destroy the ini and would leave the
    // queue with a dangling pointer. The file is looked for only after both.
    kQueue.SetRecorder(nullptr);
    pIni->Release();

    const std::filesystem::path kPath = m_Files.Path("Capture/Demo.exd");
    ASSERT_TRUE(std::filesystem::exists(kPath));
    EXPECT_FALSE(std::filesystem::exists(m_Files.Path("Capture/Demo.exd.tmp")));
    CQVarObjectPtr spBack(CQIni::CreateFromFile("LOCAL/Capture/Demo.exd", false));
    TDemoHeader kRead;
    ASSERT_TRUE(ReadDemoHeader(*spBack, kRead));
    EXPECT_STREQ(kRead.m_strMapFile.GetText(), "DATA/Maps/Ridge.map");
    EXPECT_EQ(kRead.m_bHasSeed, k.m_bSeed);
    EXPECT_EQ(kRead.m_uSeed, k.m_bSeed ? 0xC0FFEE01u : 0u);
    EXPECT_EQ(kRead.m_bRandomMap, k.m_bRandomMap);
    EXPECT_STREQ(kRead.m_strTemplate.GetText(), k.m_bRandomMap ? "Canyons" : "");
    EXPECT_EQ(kRead.m_iSize, k.m_bRandomMap ? 192 : 0);
    EXPECT_EQ(kRead.m_iPlayers, k.m_bRandomMap ? 4 : 0);
    CQString strEvent;
    // An event recorded after the header must survive next to the header's keys.
    EXPECT_TRUE(spBack->GetStr(strEvent, CQSID("event_0", true)));
}

// The last case has neither seed nor random map, and its seed must read back as 0 instead of the
// value set above.
INSTANTIATE_TEST_SUITE_P(Headers, MapDemoTest,
                         testing::Values(TDemoCase{"FileMapWithSeed", true, false},
                                         TDemoCase{"RandomMap", true, true},
                                         TDemoCase{"OlderRecording", false, false}),
                         [](const testing::TestParamInfo<TDemoCase>& info) { return info.param.m_pszName; });

TEST(MapDemo, ARecordingWithoutAMapFileIsRefused)
{
    CQIni* pIni = CQIni::Create("unused.exd");
    // Keeps this ini in memory, so the test leaves no unused.exd behind.
    pIni->SetAutoSave(false);
    CQVarObjectPtr spIni(pIni);
    TDemoHeader kRead;
    EXPECT_FALSE(ReadDemoHeader(*spIni, kRead));
}
} // namespace
