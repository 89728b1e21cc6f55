/*
 * Plays a whole match between two computer sides and reports checksums, losses and survivors.
 * Command text is parsed up front, installed global hosts (files, clock, world, object services,
 * scripts) surround a generated map, and a frame loop then advances the clock until a side falls,
 * the limit is reached, the caller stops or an error is set. Progress is measured by the checksums
 * the event queue gathers, not by frames. A TSkirmishRun ties queue callbacks to the map, the
 * result and the current step, and a global pointer to it serves commands that arrive through a
 * network queue. Teardown runs roughly in reverse of setup, since the hosts live on the stack of
 * the run.
 */
#include "tools/simrun/SimSkirmish.h"
#include "tools/simrun/SimText.h"

#include <set>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Src/Common/Data/CData.h"
#include "Src/Common/World/BaseFaction.h"
#include "Src/Common/World/WorldSounds.h"
#include "Src/Game/AI/AIRegistry.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Actors/Faction.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/CNetEventQueueBridge.h"
#include "Src/Game/GameMap/CScriptedEventQueue.h"
#include "Src/Game/GameMap/IGameMapHost.h"
#include "Src/Game/Missions/GameMapWorld.h"
#include "Src/Game/Missions/MapObjectsEnd.h"
#include "Src/Game/Script/CGameLua.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "tools/simrun/SimRunParts.h"

namespace
{
// The registry's services, seen from the options' local player.
class SkirmishObjectServices : public AIRegistryObjectServices
{
public:
    int GetLocalPlayerSlot() override { return m_iLocalSlot; }
    int m_iLocalSlot = 1;
};

// Sides are numbered from 1, so arrays indexed by side have three entries and leave entry 0
// unused.
const int kSkirmishSides = 2;
const char* const kSkirmishTemplate = "Desert";

// The run's clock and seed, with whatever terrain set the template names.
class SkirmishClock : public SimClock
{
public:
    // Accepts a non-empty name of kind 1 without looking it up, so the template's terrain sets do
    // not have to exist anywhere.
    bool FindTerrainSet(const char* pszName, int iKind) override { return iKind == 1 && pszName && *pszName; }
    bool AppendTerrainSetFrom(const char*, CQVarObject&) override { return true; }
};

// The game map's questions: the skirmish coroutine of the game-logic
// scripts once a step.
class SkirmishMapHost : public IGameMapHost
{
public:
    SkirmishMapHost(CGameLua& kLua, const TSkirmishOptions& kOptions) : m_kLua(kLua), m_kOptions(kOptions) {}
    void ResumeMapScript() override { m_kLua.ResumeMapScript(); }
    bool IsGameMap() override { return true; }
    void PostPLEvent(const char* pszText, const char* pszKind) override
    {
        // Null text or kind becomes an empty string, because a std::string must not be built from
        // a null pointer.
        if (m_kOptions.m_fnPLEvent)
            m_kOptions.m_fnPLEvent(pszText ? pszText : "", pszKind ? pszKind : "");
    }

private:
    CGameLua& m_kLua;
    // Held by reference, like the Lua state, so both must outlive this host.
    const TSkirmishOptions& m_kOptions;
};

struct TSkirmishRun
{
    // Must be set before the queue runs a command, since RunSkirmishCommand uses it unchecked.
    CGameMap* m_pMap = nullptr;
    TSkirmishResult* m_pResult = nullptr;
    std::vector<std::pair<int, std::string>> m_vecCommands;
    // Steps whose checksum has been collected. A command running inside a step therefore belongs
    // to m_iStep + 1.
    int m_iStep = 0;
};
// The run in progress, for commands that come through a network queue.
TSkirmishRun* g_pSkirmishRun = nullptr;

CFaction* SkirmishFaction(CGameMap& kMap, long iFaction)
{
    // The result can be null, when the map's faction is not a CFaction, so callers check it.
    return CFaction::DynamicCast(kMap.GetFaction(static_cast<uint8_t>(iFaction)));
}

// The words of a command, checked; false for a malformed one.
bool ReadSkirmishCommand(std::istringstream& words, std::string& strWhat, long aiArgs[3])
{
    std::string strRest;
    if (!(words >> strWhat))
        return false;
    // Stays false for an unknown word, so only the two commands below can pass.
    bool bOk = false;
    if (strWhat == "rally")
        bOk = SimReadInt(words, 1, kSkirmishSides, aiArgs[0]) && SimReadInt(words, 0, 1000000, aiArgs[1]) &&
              SimReadInt(words, 0, 1000000, aiArgs[2]);
    else if (strWhat == "res")
        bOk = SimReadInt(words, 1, kSkirmishSides, aiArgs[0]) && SimReadInt(words, 0, 100000, aiArgs[1]);
    // A leftover word makes the command malformed: "res 1 500" passes and "res 1 500 7" does not.
    return bOk && !(words >> strRest);
}

void RunSkirmishCommand(const std::string& strText, void* pUser)
{
    // pUser is the TSkirmishRun given to the queue along with this function. The text is parsed
    // again here because the queue carries only the string.
    TSkirmishRun& kRun = *static_cast<TSkirmishRun*>(pUser);
    std::istringstream words(strText);
    std::string strWhat;
    long aiArgs[3] = {};
    if (!ReadSkirmishCommand(words, strWhat, aiArgs))
        return;
    CFaction* pFaction = SkirmishFaction(*kRun.m_pMap, aiArgs[0]);
    // A rally point off the map is dropped.
    const bool bOffMap = strWhat == "rally" && (static_cast<double>(aiArgs[1]) >= kRun.m_pMap->GetWorldWidth() ||
                                                static_cast<double>(aiArgs[2]) >= kRun.m_pMap->GetWorldHeight());
    if (!pFaction || bOffMap)
        return;
    // Only commands that got past the checks are counted and recorded, so a replay does not
    // contain the dropped ones. While the first step runs m_iStep is 0, and "res 1 500" is
    // recorded as "1 res 1 500".
    kRun.m_pResult->m_iEvents++;
    kRun.m_pResult->m_strRecorded += std::to_string(kRun.m_iStep + 1) + " " + strText + "\n";
    if (strWhat == "res") {
        pFaction->AddRes(CFaction::RES, static_cast<int>(aiArgs[1]));
        return;
    }
    const TClassRecord* pBuilding = FindClassByName("Building");
    // From here on the command is a rally. Units that are dead, or are not of class Building, keep
    // what they have; the living buildings share one point whose height is taken from the ground
    // there.
    for (CQObject* pObject : pFaction->GetUnits()) {
        Actor* pActor = Actor::DynamicCast(pObject);
        if (!pActor || pActor->IsDead() || !CQObject::IsKindOf(pActor, pBuilding))
            continue;
        const TFixp x = FixpFromInt(static_cast<int32_t>(aiArgs[1]));
        const TFixp y = FixpFromInt(static_cast<int32_t>(aiArgs[2]));
        CQVarObject::SetXPoint3(x, y, kRun.m_pMap->GetGroundHeightExact(x, y), *pActor, CQSID("rally_point", true));
    }
}

// Actors of factions 1 and 2 the run has not seen yet are counted.
void CountMadeActors(CGameMap& kMap, std::set<uint32_t>& setSeen, int aiMade[3])
{
    // An actor is counted once, under the side where its handle is first seen. Later calls with
    // the same set add only newcomers, so the set has to last for the whole run.
    for (int f = 1; f <= kSkirmishSides; f++) {
        CBaseFaction* pFaction = kMap.GetFaction(static_cast<uint8_t>(f));
        if (!pFaction)
            continue;
        for (CQObject* pObject : pFaction->GetUnits()) {
            Actor* pActor = Actor::DynamicCast(pObject);
            if (!pActor)
                continue;
            if (setSeen.insert(pActor->CMapObject::GetHandle()).second)
                aiMade[f]++;
        }
    }
}
}  // namespace

bool ParseSkirmishScript(const std::string& strText, std::vector<std::pair<int, std::string>>& vecOut,
                         std::string& strError)
{
    // Step numbers may repeat but not go back: 5, 5, 9 is accepted, while 5 followed by 3 fails at
    // the second line. The first allowed step is 1.
    long iLastStep = 1;
    return ForEachSimLine(strText, "skirmish", strError, [&](std::istringstream& words, const std::string& strStep) {
        long iStep = 0;
        std::string strWhat;
        long aiArgs[3] = {};
        if (!SimReadInt(strStep, iLastStep, 100000000, iStep) || !ReadSkirmishCommand(words, strWhat, aiArgs))
            return false;
        iLastStep = iStep;
        // The command as it will be recorded: its words, single-spaced.
        std::string strCommand = strWhat;
        // Rebuilding the text from the parsed numbers gives one spelling per command: "rally  1
        // 0200 300" becomes "rally 1 200 300". A res command has two numbers, so the third slot is
        // left out.
        for (int i = 0; i < (strWhat == "rally" ? 3 : 2); i++)
            strCommand += " " + std::to_string(aiArgs[i]);
        vecOut.push_back({static_cast<int>(iStep), strCommand});
        return true;
    });
}

bool RunSkirmishCommandText(const std::string& strText)
{
    // The pointer is set only while RunSkirmish has a map to work on, which makes a call outside a
    // run fail here.
    if (!g_pSkirmishRun)
        return false;
    std::istringstream words(strText);
    std::string strWhat;
    long aiArgs[3] = {};
    // Checked here as well because RunSkirmishCommand returns nothing and ignores malformed text
    // silently. A well-formed command that is then dropped, such as a rally off the map, still
    // gives true.
    if (!ReadSkirmishCommand(words, strWhat, aiArgs))
        return false;
    RunSkirmishCommand(strText, g_pSkirmishRun);
    return true;
}

TSkirmishResult RunSkirmish(const TSkirmishOptions& kOptions)
{
    TSkirmishResult kResult;
    TSkirmishRun kRun;
    kRun.m_pResult = &kResult;
    const std::string& strCommands = kOptions.m_bReplay ? kOptions.m_strEvents : kOptions.m_strScript;
    // The checks up to the scene startup come before any global is touched, so these early returns
    // need no cleanup.
    if (!ParseSkirmishScript(strCommands, kRun.m_vecCommands, kResult.m_strError))
        return kResult;
    if (kOptions.m_iSteps < 1) {
        kResult.m_strError = "the step limit is below 1";
        return kResult;
    }
    // The run loads and ends a database of its own, so it refuses to start over one already in
    // place.
    if (g_Data) {
        kResult.m_strError = "a database is loaded already";
        return kResult;
    }
    // Remembered so that the scene library is shut down at the end only if this call started it.
    const bool bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    CQFiles* pPreviousFiles = g_Files;
    {
        // The inner block makes the file system, clock and hosts end before NiMainShutdown is
        // reached.
        CQNiFiles kFiles;
        const bool bRegisteredAnimation = BeginRunSceneFiles(kFiles);
        kFiles.AddContainer(new CQWinContainer("DATA/", kOptions.m_strData.c_str()));
        g_Files = &kFiles;
        ForgetSoundFolders();
        CData* pData = new CData;
        pData->Load();
        IMapHost* pPreviousHost = IMapHost::GetInstalled();
        SkirmishClock kClock;
        kClock.m_uSeed = kOptions.m_uSeed;
        IMapHost::SetCurrent(&kClock);
        CGameMapWorld kWorld;
        IMapWorld::SetCurrent(&kWorld);
        // The objects' starts, ends and moves reach the registry, as in the game.
        SkirmishObjectServices kObjectServices;
        kObjectServices.m_iLocalSlot = kOptions.m_iLocalSlot;
        // Kept so that the caller's services can be put back at teardown, as is done for the map
        // host and the file system.
        IGameObjectServices& kPreviousServices = IGameObjectServices::Get();
        IGameObjectServices::SetCurrent(&kObjectServices);
        CGameLua* pLua = new CGameLua;
        pLua->Init();
        SkirmishMapHost kMapHost(*pLua, kOptions);
        IGameMapHost::SetCurrent(&kMapHost);

        CGameMap* pMap = new CGameMap;
        // This reference keeps the map alive until the matching Release in the teardown.
        pMap->AddRef();
        kRun.m_pMap = pMap;
        kClock.SetCurrentMap(pMap);
        pMap->ResetFactions();
        // The side number doubles as race and team, which puts the two sides on different teams. A
        // failure here only sets the error: setup and the loop are skipped, but the teardown still
        // runs.
        for (int f = 1; f <= kSkirmishSides; f++) {
            CFaction* pFaction = SkirmishFaction(*pMap, f);
            if (!pFaction) {
                kResult.m_strError = "the map's factions are not the game's";
                break;
            }
            pFaction->Init(static_cast<uint8_t>(f), "player");
            pFaction->SetRace(static_cast<uint8_t>(f));   // 1 humans, 2 mutants
            pFaction->SetTeam(static_cast<uint8_t>(f));
            pFaction->SetVar(CQSID("ai", true), int_(1));
        }
        // After a setup without error exactly one of pQueue and pBridge is set. After a failed one
        // both can be null, and the frame loop must not be entered.
        GAI* pRegistry = nullptr;
        CScriptedEventQueue* pQueue = nullptr;
        CNetEventQueueBridge* pBridge = nullptr;
        // Published before the first frame, so a command arriving through a network queue finds
        // the run.
        g_pSkirmishRun = &kRun;
        if (kResult.m_strError.empty()) {
            pMap->GenerateRandomMap(128, 128, kSkirmishTemplate);
            if (kOptions.m_fnAfterGenerate)
                kOptions.m_fnAfterGenerate(*pMap);
            // The start inside the deterministic section, as the game's.
            IGameMapHost::Get().EnterDeterministic();
            pMap->StartSkirmish(TMapStartObjects{});
            IGameMapHost::Get().LeaveDeterministic();
            pRegistry = new GAI(*pMap);
            pRegistry->Init();
            if (kOptions.m_fnAfterStart)
                kOptions.m_fnAfterStart(*pMap);
            pLua->LoadMapScripts();
            if (kOptions.m_fnMakeQueue) {
                pBridge = kOptions.m_fnMakeQueue();
                // The loop below counts steps by reading the stored checksums, so the bridge has
                // to keep them.
                pBridge->SetKeepChecksums(true);
                pBridge->SetCallback(&CGameMap::OnQueueCallback, pMap);
                pMap->SetEventQueue(pBridge);
            } else {
                pQueue = new CScriptedEventQueue(&RunSkirmishCommand, &kRun);
                pMap->SetEventQueue(pQueue);
            }
            // One checksum per step is what lets the loop equate new checksums with finished
            // steps; a longer interval would make it undercount.
            pMap->SetChecksumInterval(1);
            pMap->SetGameSpeed(g_fixpOne);
            // Commands are loaded only into the scripted queue; with a bridge they have to come
            // from the caller. A command the queue refuses sets the error, and no frame is run.
            for (const auto& [iStep, strText] : kRun.m_vecCommands)
                if (pQueue && !pQueue->Add(iStep, strText))
                    kResult.m_strError = "the commands do not fit the queue";
            // A side with no units at the start is reported as a setup error instead of being
            // played as a defeat.
            for (int f = 1; f <= kSkirmishSides; f++)
                if (pMap->GetFaction(static_cast<uint8_t>(f))->GetUnits().empty())
                    kResult.m_strError = "faction " + std::to_string(f) + " starts without units";
        }
        std::set<uint32_t> setSeen;
        uint32_t uDraw = kOptions.m_uSeed;
        // The checksums the map handed over so far, and the i-th of them.
        const auto fnSums = [&]() { return pQueue ? pQueue->GetChecksums().size() : pBridge->GetChecksums().size(); };
        const auto fnSum = [&](size_t i) {
            return pQueue ? pQueue->GetChecksums()[i].m_iSum : pBridge->GetChecksums()[i].m_iSum;
        };
        bool bStopped = false;
        // The error, defeat and step limit are tested between frames, so a frame that has begun is
        // finished first.
        while (kResult.m_strError.empty() && kResult.m_iDefeated == 0 && kRun.m_iStep < kOptions.m_iSteps) {
            if (kOptions.m_fnFrame && !kOptions.m_fnFrame(kRun.m_iStep)) {
                bStopped = true;
                break;
            }
            // Whatever the frame adds beyond this size is its finished steps, so a frame with
            // none, one or several steps is handled alike.
            const size_t uBefore = fnSums();
            kClock.m_fTime += NextFrame(TSimOptions::FRAMES_50MS, uDraw);
            // Without a callback the ticks grow by 50 a frame; with one they follow the caller's
            // clock.
            kClock.m_uTicks = kOptions.m_fnTicks ? kOptions.m_fnTicks() : kClock.m_uTicks + 50;
            pMap->AdvanceTime();
            pMap->UpdateObjects();
            for (size_t i = uBefore; i < fnSums(); i++) {
                kResult.m_vecChecksums.push_back(fnSum(i));
                // Raised before the callbacks, so m_fnAfterStep sees 1 after the first step and
                // the number matches the length of m_vecChecksums.
                kRun.m_iStep++;
                if (kOptions.m_fnAfterStep)
                    kOptions.m_fnAfterStep(kRun.m_iStep, *pMap);
                if (kOptions.m_bCountMade)
                    CountMadeActors(*pMap, setSeen, kResult.m_aiMade);
                // The search stops at the first defeated side, so if both fall in the same step
                // side 1 is reported.
                for (int f = 1; f <= kSkirmishSides && kResult.m_iDefeated == 0; f++)
                    if (CFaction* pFaction = SkirmishFaction(*pMap, f); pFaction && pFaction->IsDefeated())
                        kResult.m_iDefeated = f;
            }
            // Without this a map that produces no steps would loop forever, since m_iStep would
            // never reach the limit. With m_fnFrame set, ending such a run is left to that
            // callback.
            if (fnSums() == uBefore && kClock.m_fTime > 1.0e6f && !kOptions.m_fnFrame)
                kResult.m_strError = "the steps did not run";
        }
        kResult.m_iSteps = kRun.m_iStep;
        // A run without a defeat still ends well if the options allow stopping at the limit or the
        // frame callback asked for the stop.
        if (kResult.m_strError.empty() && kResult.m_iDefeated == 0 && !kOptions.m_bStopAtLimit && !bStopped)
            kResult.m_strError = "no side was defeated within " + std::to_string(kOptions.m_iSteps) + " steps";
        // Survivors have to be counted before the teardown, which ends the map's objects.
        for (int f = 1; f <= kSkirmishSides; f++)
            if (CBaseFaction* pFaction = pMap->GetFaction(static_cast<uint8_t>(f)))
                for (CQObject* pObject : pFaction->GetUnits())
                    if (Actor* pActor = Actor::DynamicCast(pObject); pActor && !pActor->IsDead())
                        kResult.m_aiAlive[f]++;
        kResult.m_bOk = kResult.m_strError.empty();

        // Every object ends before the map, the scripts and the database.
        g_pSkirmishRun = nullptr;
        EndAllMapObjects(*pMap);
        delete pRegistry;
        // The queue is detached while the map still exists; its callback data points at this run
        // or at the map.
        pMap->SetEventQueue(nullptr);
        kClock.SetCurrentMap(nullptr);
        pMap->Release();
        // kMapHost refers to the Lua state, so it is uninstalled before that state is deleted.
        IGameMapHost::SetCurrent(nullptr);
        delete pLua;
        IMapWorld::SetCurrent(nullptr);
        IGameObjectServices::SetCurrent(&kPreviousServices);
        IMapHost::SetCurrent(pPreviousHost);
        EndRunDatabase(pData, pPreviousFiles);
        EndRunSceneFiles(bRegisteredAnimation);
    }
    if (bStartedScene)
        NiMainShutdown();
    return kResult;
}

TSkirmishResult RunSkirmishFromOptions(const TSimOptions& kOptions, const char* pszProgram)
{
    TSkirmishOptions kRun;
    TSkirmishResult kFailed;
    kRun.m_uSeed = kOptions.m_uSeed;
    // Without a given step count the default limit of TSkirmishOptions stays in force.
    if (kOptions.m_bStepsGiven)
        kRun.m_iSteps = kOptions.m_iSteps;
    kRun.m_strData = kOptions.m_strDataPath;
    if (kRun.m_strData.empty()) {
        // bin/ of the build holds a link to the checkout's data/ beside it.
        const std::filesystem::path kProgram = std::filesystem::absolute(pszProgram ? pszProgram : "simrun");
        // For a program at /b/bin/simrun this gives /b/data/: the ".." is folded in the text of
        // the path, without following links.
        kRun.m_strData = (kProgram.parent_path() / ".." / "data").lexically_normal().string() + "/";
    }
    kRun.m_strScript = kOptions.m_strScript;
    kRun.m_bReplay = !kOptions.m_strReplayPath.empty();
    // An unreadable recording fails here, before any of the engine is started.
    if (kRun.m_bReplay && !SimReadFile(kOptions.m_strReplayPath, kRun.m_strEvents)) {
        kFailed.m_strError = "cannot read " + kOptions.m_strReplayPath;
        return kFailed;
    }
    TSkirmishResult kResult = RunSkirmish(kRun);
    // A failed run writes no recording, so an earlier file at that path is left as it was.
    if (kResult.m_bOk && !kOptions.m_strRecordPath.empty()) {
        std::ofstream out(kOptions.m_strRecordPath, std::ios::binary);
        out << kResult.m_strRecorded;
        // Closing flushes the buffer, so the test after it also catches errors that show up only
        // at the final write.
        out.close();
        if (!out) {
            kResult.m_bOk = false;
            kResult.m_strError = "cannot write " + kOptions.m_strRecordPath;
        }
    }
    return kResult;
}

std::string FormatSkirmishResult(const TSkirmishResult& kResult)
{
    std::string out;
    char acLine[64];
    // The cast prints negative checksums as plain bit patterns: -1 becomes ffffffff. Index 0 is
    // step 1.
    for (size_t i = 0; i < kResult.m_vecChecksums.size(); ++i) {
        std::snprintf(acLine, sizeof(acLine), "step %zu %08x\n", i + 1,
                      static_cast<uint32_t>(kResult.m_vecChecksums[i]));
        out += acLine;
    }
    std::snprintf(acLine, sizeof(acLine), "defeated %d\nmade %d %d\nalive %d %d\n", kResult.m_iDefeated,
                  kResult.m_aiMade[1], kResult.m_aiMade[2], kResult.m_aiAlive[1], kResult.m_aiAlive[2]);
    out += acLine;
    return out;
}
