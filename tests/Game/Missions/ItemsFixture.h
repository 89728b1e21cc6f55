#pragma once
// A game database over a data folder of the test's own, the message boxes
// and the "WARN" lines of its data problems recorded, and a map installed
// as the running one so that drop rolls have the map's generator.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/Items.h"
#include "Src/Game/Data/CGameData.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQWinFile.h"
#include "platform/os/OSDebug.h"
#include "tests/TestLogChannel.h"
#include "tests/foundation/TestTempDir.h"

namespace items_test
{
inline std::vector<std::string>& Boxes()
{
    static std::vector<std::string> s_Boxes;
    return s_Boxes;
}
inline std::vector<std::string>& Lines()
{
    static std::vector<std::string> s_Lines;
    return s_Lines;
}
inline int RecordBox(const char* pszText, const char* pszCaption, uint32_t)
{
    Boxes().push_back(std::string(pszCaption ? pszCaption : "") + "|" + (pszText ? pszText : ""));
    return 1;
}
inline void RecordLine(const char* pszLine)
{
    Lines().push_back(pszLine ? pszLine : "");
}

// The map's logic time is the test's to set.
class ClockMap : public CMap
{
public:
    void SetLogicTime(float fTime) { m_xLogicTime = FixpDetail::FromFloat(fTime); }
    // The map's draws come from the given generator (not owned; null: the
    // map's own).
    void ScriptRandom(CQMTRandom* pRandom) { m_pScripted = pRandom; }
    CQMTRandom* GetRandomQuiet() override { return m_pScripted ? m_pScripted : CMap::GetRandomQuiet(); }

private:
    CQMTRandom* m_pScripted = nullptr;
};

class ItemsFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        Boxes().clear();
        Lines().clear();
        m_pOldHook = OSSetMessageBoxHook(&RecordBox);
        m_pOldPrint = LogSetConsolePrint(&RecordLine);
        for (const char* pszChannel : {"WARN", "GAME"})
            m_aLogs.push_back(std::make_unique<TestLogChannel>(
                pszChannel, m_Dir.Path(std::string(pszChannel) + ".log").c_str(), true));
        m_pOldFiles = g_Files;
        g_Files = &m_Files;
        std::filesystem::create_directories(m_Dir.Path("data"));
        std::filesystem::create_directories(m_Dir.Path("local/cache"));
        m_Files.AddContainer(new CQWinContainer("LOCAL/", m_Dir.Folder("local").c_str()));
        IMapHost::SetCurrent(&m_Host);
    }
    void TearDown() override
    {
        IMapHost::SetCurrent(nullptr);
        if (m_pMap)
            m_pMap->Release();
        m_pMap = nullptr;
        delete m_pData;
        m_pData = nullptr;
        g_Files = m_pOldFiles;
        m_aLogs.clear();
        LogSetConsolePrint(m_pOldPrint);
        OSSetMessageBoxHook(m_pOldHook);
    }
    void Write(const std::string& rel, const std::string& content) { m_Dir.Write("data/" + rel, content); }
    CGameData& Load() { return LoadFolder(m_Dir.Folder("data")); }
    // A database over another data folder (the tree's default data).
    CGameData& LoadFolder(const std::string& strFolder)
    {
        m_Files.AddContainer(new CQWinContainer("DATA/", strFolder.c_str()));
        m_pData = new CGameData;
        m_pData->Load();
        return *m_pData;
    }
    // A running map whose generator starts from the seed.
    ClockMap& RunMap(uint32_t uSeed)
    {
        if (!m_pMap)
        {
            m_pMap = new ClockMap;
            m_pMap->AddRef();
            m_Host.SetCurrentMap(m_pMap);
        }
        m_pMap->GetRandomQuiet()->Seed(uSeed);
        return *m_pMap;
    }
    // The lines of data problems, without their channel prefix.
    std::vector<std::string> Problems() const
    {
        std::vector<std::string> out;
        const std::string strPrefix = "Data problem: ";
        for (const std::string& strLine : Lines())
        {
            const size_t uAt = strLine.find(strPrefix);
            if (uAt == std::string::npos)
                continue;
            std::string strText = strLine.substr(uAt + strPrefix.size());
            while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r'))
                strText.pop_back();
            out.push_back(strText);
        }
        return out;
    }
    CItemTemplate* Item(int iId) { return CItemTemplate::DynamicCast(m_pData->FindItem(CQSID::FromNumber(iId))); }

    TestTempDir m_Dir{"items"};
    CQFiles m_Files;
    CGameData* m_pData = nullptr;
    ClockMap* m_pMap = nullptr;
    IMapHost m_Host;
    CQFiles* m_pOldFiles = nullptr;
    OSMessageBoxHook m_pOldHook = nullptr;
    TLogConsolePrint m_pOldPrint = nullptr;
    std::vector<std::unique_ptr<TestLogChannel>> m_aLogs;
};

inline const char* const ITEM_COLUMNS = "id\tquality\trace\trepo\tname\ttarget\tstats\ttext\tvars\n";
inline const char* const INDEX_COLUMNS = "list_id\tlist_name\t#1\t#2\t#3\t#4\t#5\n";
inline const char* const LOOT_COLUMNS = "list_id\tlist_name\titem_id\tweight\ttag\titem_name\n";
inline const char* const DROP_COLUMNS =
    "drop_id\tdrop_name\tlist_id\tlist_name\tchance\tmin_count\tmax_count\t#1\t#2\t#3\t#4\t#5\n";
}  // namespace items_test
