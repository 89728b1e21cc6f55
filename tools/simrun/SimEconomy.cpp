/*
 * Runs a scripted economy on a map made in memory and records the factions' stock after each step.
 * ParseEconomy turns the text into races, units and orders; RunEconomy queues each order as the
 * text "order <index>", which comes back through RunEconomyEvent to TEconomyRun::RunOrder.
 * EconomyQueue takes the arrival of a step's checksum as the sign to call Sample. One TEconomyRun
 * is shared by the handler, the queue and the main loop. The file system, map host and "NET"
 * channel are replaced for the run and put back in a fixed order at its end.
 */
#include "tools/simrun/SimEconomy.h"
#include "tools/simrun/SimText.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Common/World/WorldSounds.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/CScriptedEventQueue.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "tools/simrun/SimRunParts.h"

namespace
{
// Orders refer to a unit by its place in m_vecUnits, so entries are not removed, even after the
// unit's end. m_pActor carries a reference taken in RunOrder, which an end order or the clean-up
// in RunEconomy gives back.
struct TEconomyUnit
{
    std::string m_strName;
    std::string m_strDefinition;
    int m_iFaction = 0;
    double m_dX = 0.0, m_dY = 0.0;
    Actor* m_pActor = nullptr;   // held while it lives
};

struct TEconomyOrder
{
    int32_t m_iStep = 0;
    bool m_bMake = false;
    size_t m_uUnit = 0;
};

struct TEconomyScript
{
    std::vector<std::pair<int, int>> m_vecRaces;   // {faction, race}
    std::vector<TEconomyUnit> m_vecUnits;
    std::vector<TEconomyOrder> m_vecOrders;
};

int EconomyFindUnit(const TEconomyScript& kScript, const std::string& strName)
{
    for (size_t i = 0; i < kScript.m_vecUnits.size(); i++)
        if (kScript.m_vecUnits[i].m_strName == strName)
            return static_cast<int>(i);
    return -1;
}

// Fills kScript line by line; a line that does not parse whole is refused. iLastStep lives outside
// the callback, so it carries the order of steps from line to line: after step 20, another 20 is
// accepted and 19 is not.
bool ParseEconomy(const std::string& strText, TEconomyScript& kScript, std::string& strError)
{
    long iLastStep = 1;
    return ForEachSimLine(strText, "economy", strError, [&](std::istringstream& words, const std::string& strFirst) {
        bool bOk = true;
        if (strFirst == "race") {
            long iFaction = 0, iRace = 0;
            bOk = SimReadInt(words, 1, 12, iFaction) && SimReadInt(words, 0, 3, iRace);
            if (bOk)
                kScript.m_vecRaces.push_back({static_cast<int>(iFaction), static_cast<int>(iRace)});
        } else {
            // The first word is not "race", so it must be the step; the last accepted step is its
            // lower bound.
            std::istringstream step(strFirst);
            long iStep = 0, iFaction = 0, iX = 0, iY = 0;
            std::string strWhat, strName;
            bOk = SimReadInt(step, iLastStep, 100000000, iStep) && static_cast<bool>(words >> strWhat >> strName);
            TEconomyOrder kOrder;
            kOrder.m_iStep = static_cast<int32_t>(iStep);
            if (bOk && strWhat == "make") {
                TEconomyUnit kUnit;
                kUnit.m_strName = strName;
                // A name stays taken after its unit's end, as the unit remains in the list.
                bOk = EconomyFindUnit(kScript, strName) < 0 && static_cast<bool>(words >> kUnit.m_strDefinition) &&
                      SimReadInt(words, 0, 12, iFaction) && SimReadInt(words, 0, 1000000, iX) &&
                      SimReadInt(words, 0, 1000000, iY);
                kUnit.m_iFaction = static_cast<int>(iFaction);
                kUnit.m_dX = static_cast<double>(iX);
                kUnit.m_dY = static_cast<double>(iY);
                kOrder.m_bMake = true;
                // The index the push below will give the unit: 0 for the first one.
                kOrder.m_uUnit = kScript.m_vecUnits.size();
                if (bOk)
                    kScript.m_vecUnits.push_back(kUnit);
            } else if (bOk && strWhat == "end") {
                const int iUnit = EconomyFindUnit(kScript, strName);
                bOk = iUnit >= 0;
                // For an unknown name this is -1 cast to a huge index, but bOk is false then and
                // the order is dropped.
                kOrder.m_uUnit = static_cast<size_t>(iUnit);
            } else {
                bOk = false;
            }
            if (bOk) {
                iLastStep = iStep;
                kScript.m_vecOrders.push_back(kOrder);
            }
        }
        std::string strRest;
        // One word too many refuses the line.
        return bOk && !(words >> strRest);
    });
}

struct TEconomyRun;

// Samples every faction's stock after each step, with the step's checksum.
class EconomyQueue : public CScriptedEventQueue
{
public:
    // pRun goes to the base as the handler's user pointer and is kept here for Sample.
    EconomyQueue(THandler pfnHandler, TEconomyRun* pRun) : CScriptedEventQueue(pfnHandler, pRun), m_pRun(pRun) {}
    void SetCheckSum(int32_t iSum) override;
    TEconomyRun* m_pRun;
};

// The state of one run. RunEconomy must set m_pResult before the orders run, and m_pMap before
// both orders and samples. m_strError keeps the first failure of an order, which the main loop
// looks at between steps.
struct TEconomyRun
{
    TEconomyScript m_kScript;
    TEconomyResult* m_pResult = nullptr;
    CGameMap* m_pMap = nullptr;
    int32_t m_iStep = 1;
    std::string m_strError;

    void RunOrder(const TEconomyOrder& kOrder)
    {
        TEconomyUnit& kUnit = m_kScript.m_vecUnits[kOrder.m_uUnit];
        if (!kOrder.m_bMake) {
            // The pointer is cleared before the actor is ended, so a second end of the same unit
            // does nothing and the final clean-up passes it over.
            if (Actor* pActor = kUnit.m_pActor) {
                kUnit.m_pActor = nullptr;
                pActor->Done();
                pActor->Release();
            }
            return;
        }
        const TFixp x = FixpFromInt(static_cast<int32_t>(kUnit.m_dX));
        const TFixp y = FixpFromInt(static_cast<int32_t>(kUnit.m_dY));
        CMapObject* pMade = CMapObject::Create(CQSID(kUnit.m_strDefinition.c_str(), true),
                                               Vec3{x, y, m_pMap->GetGroundHeightExact(x, y)}, kUnit.m_iFaction,
                                               nullptr, "", nullptr, 0);
        Actor* pActor = Actor::DynamicCast(pMade);
        if (!pActor) {
            // Only the first failure is kept; later orders of the same step may still run before
            // the main loop stops.
            if (m_strError.empty())
                m_strError = "cannot make " + kUnit.m_strName + " of " + kUnit.m_strDefinition;
            return;
        }
        // The run's own reference keeps the pointer valid until its Release, whatever the game
        // does with the unit in between.
        pActor->AddRef();
        kUnit.m_pActor = pActor;
        m_pResult->m_iMade++;
    }

    // Takes one snapshot. The step number is counted here from 1, one per call, so it relies on a
    // checksum arriving for each step.
    void Sample(int32_t iSum)
    {
        TEconomyStep kStep;
        kStep.m_iStep = m_iStep++;
        kStep.m_iChecksum = iSum;
        // Faction i goes to index i - 1; a faction the map does not have keeps its zeros.
        for (int i = 1; i <= 12; i++)
            if (CFaction* pFaction = CFaction::DynamicCast(m_pMap->GetFaction(static_cast<uint8_t>(i)))) {
                kStep.m_aiRes[i - 1] = pFaction->GetRes().m_iRes;
                kStep.m_aiPoints[i - 1] = pFaction->GetRes().m_iPoints;
                kStep.m_aiRefunds[i - 1] = static_cast<int32_t>(pFaction->GetRefunds().size());
            }
        m_pResult->m_vecSteps.push_back(kStep);
    }
};

void EconomyQueue::SetCheckSum(int32_t iSum)
{
    // The base class handles the sum first, then the stock is read.
    CScriptedEventQueue::SetCheckSum(iSum);
    m_pRun->Sample(iSum);
}

// Texts "order <index>" run the economy's orders.
void RunEconomyEvent(const std::string& strText, void* pUser)
{
    TEconomyRun& kRun = *static_cast<TEconomyRun*>(pUser);
    // The index is read only past a whole "order " prefix.
    if (strText.rfind("order ", 0) != 0)
        return;
    // 6 is the length of "order ", so "order 12" gives 12; an index past the list is ignored.
    const size_t uIndex = static_cast<size_t>(std::strtoul(strText.c_str() + 6, nullptr, 10));
    if (uIndex < kRun.m_kScript.m_vecOrders.size())
        kRun.RunOrder(kRun.m_kScript.m_vecOrders[uIndex]);
}

// The "NET" channel on a file of the run, with the network log on; both put
// back as they were at the end.
class EconomyNetLog
{
public:
    // Remembers the channel's path and the log's switch before changing either, so that Close can
    // restore them. The random number in the folder's name keeps runs at the same time apart.
    explicit EconomyNetLog(CQFiles& kFiles)
    {
        std::random_device rd;
        m_kFolder = std::filesystem::temp_directory_path() / ("quandor_economy_" + std::to_string(rd()));
        std::filesystem::create_directories(m_kFolder);
        kFiles.AddContainer(new CQWinContainer("SIMLOG/", m_kFolder.string().c_str()));
        if (const TLogChannel* pOld = LogFindChannel("NET")) {
            m_bHad = true;
            m_strPath = pOld->m_szBasePath;
        }
        m_bWasOn = NetLogEnabled();
        LogOpen("NET", "SIMLOG/net.log", 0);
        SetNetDebugOption(NETDEBUG_DESTROY_LOGS, true);
    }
    // Covers the ways out on which Close was not called; after a Close it does nothing.
    ~EconomyNetLog() { Close(); }

    // The channel's text so far; the channel is closed and put back.
    std::string Close()
    {
        // The file is gone after the first call, so a later one returns an empty text.
        if (m_bClosed)
            return std::string();
        m_bClosed = true;
        SetNetDebugOption(NETDEBUG_DESTROY_LOGS, m_bWasOn);
        LogOpen("NET", nullptr, 0);
        if (m_bHad)
            LogOpen("NET", m_strPath.c_str(), 0);
        std::string strText;
        // Read once the channel has left the file and before the folder is removed.
        SimReadFile(m_kFolder / "net.log", strText);
        // With an error code, a folder that cannot be removed does not throw, which matters as the
        // destructor comes through here.
        std::error_code ec;
        std::filesystem::remove_all(m_kFolder, ec);
        return strText;
    }

private:
    std::filesystem::path m_kFolder;
    std::string m_strPath;
    bool m_bHad = false;
    bool m_bWasOn = false;
    bool m_bClosed = false;
};
}  // namespace

// Sets up the scene library, files, database, host and map, runs the steps, then takes it all
// down. Once the set-up has begun, a failure only fills m_strError: the loops are skipped, but the
// clean-up below still runs.
TEconomyResult RunEconomy(const TEconomyOptions& kOptions)
{
    TEconomyResult kResult;
    TEconomyRun kRun;
    kRun.m_pResult = &kResult;
    // This check and the next come before any global is touched, so they can return with nothing
    // to undo.
    if (!ParseEconomy(kOptions.m_strEconomy, kRun.m_kScript, kResult.m_strError))
        return kResult;
    if (g_Data) {
        kResult.m_strError = "a database is loaded already";
        return kResult;
    }
    // The scene library is shut down at the end only if this run started it.
    const bool bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    CQFiles* pPreviousFiles = g_Files;
    {
        // The block makes kFiles and the other locals go before NiMainShutdown.
        CQNiFiles kFiles;
        const bool bRegisteredAnimation = BeginRunSceneFiles(kFiles);
        kFiles.AddContainer(new CQWinContainer("DATA/", kOptions.m_strData.c_str()));
        if (!kOptions.m_strOverlay.empty())
            kFiles.AddContainer(new CQWinContainer("DATA/", kOptions.m_strOverlay.c_str()));
        g_Files = &kFiles;
        // Declared after kFiles, so it is destroyed before the files it registered its folder
        // with.
        EconomyNetLog kNetLog(kFiles);
        ForgetSoundFolders();
        CData* pData = new CData;
        pData->Load();
        IMapHost* pPreviousHost = IMapHost::GetInstalled();
        SimClock kClock;
        kClock.m_uSeed = kOptions.m_uSeed;
        IMapHost::SetCurrent(&kClock);

        CGameMap* pMap = new CGameMap;
        // The run's own reference, given back in the clean-up.
        pMap->AddRef();
        kRun.m_pMap = pMap;
        if (!pMap->AllocTerrainArrays(16, 64, 64)) {
            kResult.m_strError = "cannot make the map";
        } else {
            pMap->CreateFactions();
            kClock.SetCurrentMap(pMap);
            for (const auto& [iFaction, iRace] : kRun.m_kScript.m_vecRaces)
                if (CFaction* pFaction = CFaction::DynamicCast(pMap->GetFaction(static_cast<uint8_t>(iFaction))))
                    pFaction->SetRaceData(static_cast<uint8_t>(iRace));
            if (!CFaction::DynamicCast(pMap->GetFaction(1)))
                kResult.m_strError = "the map's factions are not the game's";
        }
        EconomyQueue* pQueue = new EconomyQueue(&RunEconomyEvent, &kRun);
        pMap->SetEventQueue(pQueue);
        // Sampling hangs on the checksum, so an interval above 1 would leave steps out of the
        // result.
        pMap->SetChecksumInterval(1);
        pMap->SetGameSpeed(g_fixpOne);
        for (size_t i = 0; kResult.m_strError.empty() && i < kRun.m_kScript.m_vecOrders.size(); i++)
            if (!pQueue->Add(kRun.m_kScript.m_vecOrders[i].m_iStep, "order " + std::to_string(i)))
                kResult.m_strError = "the orders do not fit the queue";
        // The running state of the frame lengths' draws; it starts from the seed, so a seed gives
        // the same frames again.
        uint32_t uDraw = kOptions.m_uSeed;
        while (kResult.m_strError.empty() && kRun.m_strError.empty() &&
               static_cast<int>(kResult.m_vecSteps.size()) < kOptions.m_iSteps) {
            const size_t uBefore = kResult.m_vecSteps.size();
            // A frame may be shorter than a step, so frames run until a new sample appears. The
            // limit of 5000 turns a map that does not step into an error instead of an endless
            // loop.
            for (int f = 0; f < 5000 && kResult.m_vecSteps.size() == uBefore; f++) {
                kClock.m_fTime += NextFrame(kOptions.m_eFrames, uDraw);
                kClock.m_uTicks += 16;
                pMap->AdvanceTime();
                pMap->UpdateObjects();
            }
            if (kResult.m_vecSteps.size() == uBefore)
                kResult.m_strError = "the steps did not run";
        }
        if (kResult.m_strError.empty())
            kResult.m_strError = kRun.m_strError;
        kResult.m_bOk = kResult.m_strError.empty();
        // The run's lines, without those of the units' ends below.
        kResult.m_strNetLog = kNetLog.Close();

        // Gives back the units that had no end order, while map, host and database still stand.
        for (TEconomyUnit& kUnit : kRun.m_kScript.m_vecUnits)
            if (Actor* pActor = kUnit.m_pActor) {
                kUnit.m_pActor = nullptr;
                pActor->Done();
                pActor->Release();
            }
        // The host forgets the map before the map is released, and the previous host returns
        // before kClock goes out of scope. The database goes last, after the objects made from it.
        kClock.SetCurrentMap(nullptr);
        pMap->Release();
        IMapHost::SetCurrent(pPreviousHost);
        EndRunDatabase(pData, pPreviousFiles);
        EndRunSceneFiles(bRegisteredAnimation);
    }
    if (bStartedScene)
        NiMainShutdown();
    return kResult;
}

// Turns the command line's options into a run.
TEconomyResult RunEconomyFromOptions(const TSimOptions& kOptions)
{
    TEconomyOptions kRun;
    kRun.m_eFrames = kOptions.m_eFrames;
    kRun.m_uSeed = kOptions.m_uSeed;
    kRun.m_iSteps = kOptions.m_iSteps;
    if (!SimReadFile(kOptions.m_strEconomyPath, kRun.m_strEconomy)) {
        TEconomyResult kResult;
        kResult.m_strError = "cannot read " + kOptions.m_strEconomyPath;
        return kResult;
    }
    // Made absolute first, so that a bare file name has a parent folder too.
    const std::filesystem::path kFolder = std::filesystem::absolute(kOptions.m_strEconomyPath).parent_path();
    kRun.m_strOverlay = kFolder.string();
    kRun.m_strData = kOptions.m_strDataPath;
    // For /a/b/c/run.txt the overlay is /a/b/c and the default data folder is /a.
    if (kRun.m_strData.empty())
        kRun.m_strData = (kFolder / ".." / "..").lexically_normal().string();
    return RunEconomy(kRun);
}

std::string FormatEconomyResult(const TEconomyResult& kResult)
{
    std::string out;
    char acLine[96];
    for (const TEconomyStep& s : kResult.m_vecSteps) {
        // Cast to unsigned, so a checksum of -1 prints as ffffffff.
        std::snprintf(acLine, sizeof(acLine), "step %d %08x\n", s.m_iStep, static_cast<uint32_t>(s.m_iChecksum));
        out += acLine;
        for (int i = 0; i < 12; i++)
            if (s.m_aiRes[i] || s.m_aiPoints[i] || s.m_aiRefunds[i]) {
                std::snprintf(acLine, sizeof(acLine), "f%d %d %d %d\n", i + 1, s.m_aiRes[i], s.m_aiPoints[i],
                              s.m_aiRefunds[i]);
                out += acLine;
            }
    }
    out += kResult.m_strNetLog;
    return out;
}
