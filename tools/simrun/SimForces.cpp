/*
 * Lets two small forces fight on a map made in memory and hashes their state after each step, so
 * that runs can be compared. Attack orders from a text become action events in a local queue; the
 * bytes the queue records can be written out, parsed again and replayed in place of the orders.
 * RunForces drives the logic steps itself, with ForcesStepClock saying how many are due after each
 * frame. The services it installs are global pointers to its locals, so they must be taken back
 * before it returns.
 */
#include "tools/simrun/SimForces.h"
#include "tools/simrun/SimText.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/World/WorldSounds.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/Actors/Actor.h"
#include "Src/Game/Script/LuaController.h"
#include "Src/Game/Weapons/MovingProjectile.h"
#include "Src/Game/Weapons/Projectile.h"
#include "engine/scene/NiSceneLoaders.h"
#include "library/foundation/CQDeterministic.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQWinFile.h"
#include "library/scenegraph/CQNiFileBridge.h"
#include "library/script/TScriptState.h"
#include "tools/simrun/SimRunParts.h"

namespace
{
// Reads "all" or a list such as "0,2". "all" leaves vecActors empty, which RunForces takes as the
// whole force, so an empty list from any other word must fail here. iFaction indexes kForcesSize
// and has to be checked before the call.
bool ForcesReadActors(const std::string& strWord, int iFaction, std::vector<int>& vecActors)
{
    if (strWord == "all")
        return true;
    std::istringstream in(strWord);
    std::string strIndex;
    while (std::getline(in, strIndex, ',')) {
        long iIndex = 0;
        if (!SimReadInt(strIndex, 0, kForcesSize[iFaction] - 1, iIndex))
            return false;
        vecActors.push_back(static_cast<int>(iIndex));
    }
    // "1," and "" name no actor list.
    return !vecActors.empty() && strWord.back() != ',';
}

// Takes the value's bytes from the lowest up by shifting, so the result does not depend on the
// machine's byte order. The multiplication after each byte makes the order of the values count.
uint64_t ForcesMixBits(uint64_t uHash, uint32_t uValue)
{
    for (int i = 0; i < 4; ++i) {
        uHash ^= (uValue >> (8 * i)) & 0xFFu;
        uHash *= 1099511628211ull;
    }
    return uHash;
}

// The map whose logic time the run sets.
class ForcesMap : public CMap
{
public:
    // The run steps the actors itself instead of through the map's own tick, so it has to set the
    // time too.
    void SetLogicTime(TFixp x) { m_xLogicTime = x; }
};

// The selection the written action events name.
class ForcesActionServices : public IActionServices
{
public:
    // RunForces fills the list just before it issues an action.
    std::vector<uint32_t> GetSelection() override { return m_vecSelection; }
    std::vector<uint32_t> m_vecSelection;
};

}  // namespace

// Reads lines such as "40 1 attack all 0": at step 40 the whole of force 1 attacks unit 0 of force
// 2. Steps may repeat but not go back.
bool ParseForcesOrders(const std::string& strText, std::vector<TForcesOrder>& vecOrders, std::string& strError)
{
    long iLastStep = 1;
    return ForEachSimLine(strText, "forces", strError, [&](std::istringstream& words, const std::string& strStep) {
        std::string strFaction, strWhat, strActors, strTarget, strRest;
        long iStep = 0, iFaction = 0, iTarget = 0;
        TForcesOrder kOrder;
        bool bOk = static_cast<bool>(words >> strFaction >> strWhat >> strActors >> strTarget) &&
                   !(words >> strRest) && SimReadInt(strStep, iLastStep, 100000000, iStep) &&
                   SimReadInt(strFaction, 1, 2, iFaction) && strWhat == "attack";
        // Reached only with a faction of 1 or 2, so both sizes are in range; 3 - iFaction is the
        // other force.
        bOk = bOk && ForcesReadActors(strActors, static_cast<int>(iFaction), kOrder.m_vecActors) &&
              SimReadInt(strTarget, 0, kForcesSize[3 - iFaction] - 1, iTarget);
        if (!bOk)
            return false;
        // Moved on only by a line that passed all checks.
        iLastStep = iStep;
        kOrder.m_iStep = static_cast<int>(iStep);
        kOrder.m_iFaction = static_cast<int>(iFaction);
        kOrder.m_iTarget = static_cast<int>(iTarget);
        vecOrders.push_back(kOrder);
        return true;
    });
}

// One line per event: step, player and the bytes as lower-case hex, high digit first, so a byte of
// 63 becomes "3f". ParseForcesEvents reads this form back.
std::string FormatForcesEvents(const std::vector<TForcesEvent>& vecEvents)
{
    static const char s_acHex[] = "0123456789abcdef";
    std::string out;
    for (const TForcesEvent& kEvent : vecEvents) {
        out += std::to_string(kEvent.m_iStep) + " " + std::to_string(kEvent.m_iPlayer) + " ";
        for (uint8_t uByte : kEvent.m_vecBytes) {
            out += s_acHex[uByte >> 4];
            out += s_acHex[uByte & 15];
        }
        out += "\n";
    }
    return out;
}

bool ParseForcesEvents(const std::string& strText, std::vector<TForcesEvent>& vecEvents, std::string& strError)
{
    static constexpr size_t kMaxBytes = 65536;
    long iLastStep = 1;
    return ForEachSimLine(strText, "forces event", strError, [&](std::istringstream& words, const std::string& strStep) {
        std::string strPlayer, strHex, strRest;
        long iStep = 0, iPlayer = 0;
        // Two digits make a byte, so an odd length is refused, as is an event above kMaxBytes.
        if (!(words >> strPlayer >> strHex) || (words >> strRest) || !SimReadInt(strStep, iLastStep, 100000000, iStep) ||
            !SimReadInt(strPlayer, 1, 2, iPlayer) || strHex.size() % 2 != 0 || strHex.size() > 2 * kMaxBytes)
            return false;
        TForcesEvent kEvent;
        kEvent.m_iStep = static_cast<int>(iStep);
        kEvent.m_iPlayer = static_cast<int>(iPlayer);
        for (size_t i = 0; i < strHex.size(); i += 2) {
            int aiNibble[2];
            for (int k = 0; k < 2; ++k) {
                const char c = strHex[i + static_cast<size_t>(k)];
                // Upper-case digits give -1 and are refused. "3f" gives 3 and 15, and so 3 * 16 +
                // 15 = 63.
                aiNibble[k] = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
                if (aiNibble[k] < 0)
                    return false;
            }
            kEvent.m_vecBytes.push_back(static_cast<uint8_t>(aiNibble[0] * 16 + aiNibble[1]));
        }
        iLastStep = iStep;
        vecEvents.push_back(std::move(kEvent));
        return true;
    });
}

// Hashes the raw bits of the fixed-point values, so the smallest difference shows. The actors'
// order counts: callers must pass the same list each step, the dead included.
uint64_t ForcesChecksum(const std::vector<Actor*>& vecActors)
{
    uint64_t uHash = 1469598103934665603ull;
    for (Actor* p : vecActors) {
        uHash = ForcesMixBits(uHash, p->CMapObject::GetHandle());
        uHash = ForcesMixBits(uHash, p->GetCurHull().m_uBits);
        uHash = ForcesMixBits(uHash, p->GetPosition().x.m_uBits);
        uHash = ForcesMixBits(uHash, p->GetPosition().y.m_uBits);
        uHash = ForcesMixBits(uHash, p->GetXP().m_uBits);
    }
    return uHash;
}

// Returns the steps due since the start, not since the last call. A 50 ms frame at speed 1 adds 50
// × 1000 = 50000, one step; at speed 0.5 it adds 25000, a step every second frame. The remainder
// stays in m_iGame.
int ForcesStepClock::NextFrame()
{
    // In whole milliseconds times thousandths of the speed: no rounding drift.
    const long long iFrameMs = std::lround(::NextFrame(m_eFrames, m_uDraw) * 1000.0f);
    const long long iSpeed = std::lround(m_fSpeed * 1000.0f);
    m_iGame += iFrameMs * iSpeed;
    return static_cast<int>(m_iGame / 50000);
}

// Runs the fight in three parts: set-up of the services, map and units, the step loop, and a
// clean-up that also runs after a failure. With m_bLoadedData the caller's database and files are
// used and left in place.
TForcesResult RunForces(const TForcesOptions& kOptions)
{
    TForcesResult kResult;
    std::vector<TForcesOrder> vecOrders;
    if (!ParseForcesOrders(kOptions.m_strOrders, vecOrders, kResult.m_strError))
        return kResult;
    std::vector<TForcesEvent> vecReplay;
    if (kOptions.m_bReplay && !ParseForcesEvents(kOptions.m_strEvents, vecReplay, kResult.m_strError))
        return kResult;
    // Written as a negated range so that a NaN is refused too.
    if (!(kOptions.m_fSpeed >= 0.01f && kOptions.m_fSpeed <= 100.0f)) {
        kResult.m_strError = "the game speed is out of range";
        return kResult;
    }
    if (g_Data && !kOptions.m_bLoadedData) {
        kResult.m_strError = "a database is loaded already";
        return kResult;
    }
    if (!g_Data && kOptions.m_bLoadedData) {
        kResult.m_strError = "no database is loaded";
        return kResult;
    }
    const bool bStartedScene = !NiMainIsStarted();
    NiMainStartup();
    CQFiles* pPreviousFiles = g_Files;
    bool bRegisteredAnimation = false;
    {
        CQNiFiles kFiles;
        // Stays null when the caller's database is used, which tells the clean-up to leave it
        // alone.
        CData* pData = nullptr;
        if (!kOptions.m_bLoadedData) {
            bRegisteredAnimation = BeginRunSceneFiles(kFiles);
            kFiles.AddContainer(new CQWinContainer("DATA/", kOptions.m_strData.c_str()));
            g_Files = &kFiles;
            ForgetSoundFolders();
            pData = new CData;
            pData->Load();
        }
        IMapHost* pPreviousHost = IMapHost::GetInstalled();
        SimClock kHost;
        IMapHost::SetCurrent(&kHost);
        ForcesActionServices kActions;
        CLocalEventQueue kQueue;
        IActionServices::SetCurrent(&kActions);
        IEventQueue::SetCurrent(&kQueue);
        // The script state is ready before the first actor is made, and is closed only after the
        // last one is released.
        TScriptState kScript;
        CreateMainLuaState(kScript);
        lua_State* L = kScript.m_pState;
        OpenScriptLibraries(kScript);
        RegisterScriptClasses(kScript);
        CreateScriptEnvironment(L, "actors");
        InitActorScripts(L);
        CLuaController::SetScriptState(L);
        CRecordingShotVisuals kVisuals;
        CRecordingDecals kDecals;
        IShotVisuals::SetCurrent(&kVisuals);
        IDecalSink::SetCurrent(&kDecals);

        ForcesMap* pMap = new ForcesMap;
        pMap->AddRef();
        kHost.SetCurrentMap(pMap);
        // Indexed by faction number, so entry 0 stays empty. vecAll holds the same actors in the
        // order they were made, which is the order of updates and of the checksum.
        std::vector<Actor*> aForces[3];
        std::vector<Actor*> vecAll;
        if (!pMap->CreateNew(32, 32, "default")) {
            kResult.m_strError = "cannot make the map";
        } else {
            // Seeded before the first unit is made, so draws made during creation follow the seed
            // too.
            pMap->GetRandom()->Seed(kOptions.m_uSeed);
            for (int iFaction = 1; iFaction <= 2 && kResult.m_strError.empty(); ++iFaction)
                for (int i = 0; i < kForcesSize[iFaction]; ++i) {
                    const char* pszUnit = iFaction == 1 ? "Trooper" : kOptions.m_strDefender.c_str();
                    // Force 1 stands at x 600 and y 800, 1000 and so on; force 2 at x 740 and y
                    // 900, 1100, halfway between its rows.
                    const double x = iFaction == 1 ? 600 : 740;
                    const double y = iFaction == 1 ? 800 + 200 * i : 900 + 200 * i;
                    CMapObject* pMade = CMapObject::Create(CQSID(pszUnit, true),
                                                           Vec3{FixpFromDouble(x), FixpFromDouble(y), TFixp{}},
                                                           iFaction, nullptr, "", nullptr, 0);
                    Actor* pActor = Actor::DynamicCast(pMade);
                    if (!pActor) {
                        kResult.m_strError = std::string("cannot make a ") + pszUnit;
                        // Leaves the inner loop only; the outer one stops on the error text.
                        break;
                    }
                    // Keeps the pointer valid to the end of the run, as dead units stay in the
                    // lists.
                    pActor->AddRef();
                    aForces[iFaction].push_back(pActor);
                    vecAll.push_back(pActor);
                }
        }
        ForcesStepClock kClock(kOptions.m_eFrames, kOptions.m_fSpeed, kOptions.m_uSeed);
        int iStep = 0;
        bool bOver = !kResult.m_strError.empty();
        // The buffers the queue recorded since, with the step and the sender.
        auto Record = [&]() {
            // The count already copied is the index of the next buffer. Step and player are read
            // at this moment, so Record must be called right after an event, before either
            // changes.
            while (kResult.m_vecRecorded.size() < kQueue.m_lstRecorded.size())
                kResult.m_vecRecorded.push_back(
                    {iStep, kQueue.m_ucPlayer, kQueue.m_lstRecorded[kResult.m_vecRecorded.size()]});
        };
        int iEndStep = -1;   // the step that left a force without units
        while (!bOver && iStep < kOptions.m_iSteps) {
            // Capped, so that a long frame cannot run past the number of steps asked for.
            const int iDue = std::min(kClock.NextFrame(), kOptions.m_iSteps);
            // A frame may bring several steps or none.
            while (!bOver && iStep < iDue) {
                ++iStep;
                for (const TForcesEvent& kEvent : vecReplay) {
                    if (kEvent.m_iStep != iStep)
                        continue;
                    CQEventQueue::CEvent* pEvent = CLocalEventQueue::ReadEvent(kEvent.m_vecBytes);
                    if (!pEvent) {
                        kResult.m_strError = "the recording holds a malformed event";
                        bOver = true;
                        // Leaves the event loop only; the test of bOver below then keeps this step
                        // from running.
                        break;
                    }
                    // The sender must be set before the event goes in, as Record reads it as well.
                    kQueue.m_ucPlayer = static_cast<uint8_t>(kEvent.m_iPlayer);
                    if (kQueue.AddEvent(*pEvent))
                        kResult.m_iEvents++;
                    // The event read from the bytes belongs to this loop, whether or not the queue
                    // took it.
                    delete pEvent;
                    Record();
                }
                for (const TForcesOrder& kOrder : vecOrders) {
                    // In a replay the orders are still parsed but not issued; the recorded events
                    // take their place.
                    if (kOptions.m_bReplay || kOrder.m_iStep != iStep)
                        continue;
                    std::vector<uint32_t> vecHandles;
                    Actor* pFirst = nullptr;
                    const std::vector<Actor*>& vecForce = aForces[kOrder.m_iFaction];
                    for (size_t i = 0; i < vecForce.size(); ++i) {
                        // An empty list names the whole force.
                        bool bNamed = kOrder.m_vecActors.empty();
                        for (int iNamed : kOrder.m_vecActors)
                            bNamed = bNamed || static_cast<size_t>(iNamed) == i;
                        if (bNamed && !vecForce[i]->IsDead()) {
                            vecHandles.push_back(vecForce[i]->CMapObject::GetHandle());
                            // The first living unit named lends its Attack action; the others take
                            // part through the selection.
                            pFirst = pFirst ? pFirst : vecForce[i];
                        }
                    }
                    Actor* pTarget = aForces[3 - kOrder.m_iFaction][static_cast<size_t>(kOrder.m_iTarget)];
                    // An order without a living attacker or target is passed over without an
                    // error.
                    if (!pFirst || pTarget->IsDead())
                        continue;
                    CAction* pAttack = pFirst->FindAction(CQSID("Attack", true));
                    if (!pAttack)
                        continue;
                    // Selection and sender have to be in place before IssueActionEvent writes the
                    // event.
                    kActions.m_vecSelection = vecHandles;
                    kQueue.m_ucPlayer = static_cast<uint8_t>(kOrder.m_iFaction);
                    pAttack->SetTarget(pTarget, nullptr);
                    if (IssueActionEvent(*pAttack))
                        kResult.m_iEvents++;
                    Record();
                }
                if (bOver)
                    break;
                // 20 steps make a second of logic time, so step 30 runs at 1.5.
                const TFixp xNow = FixpFromInt(iStep) / FixpFromInt(20);
                // The logic runs in the deterministic section, as the map's tick runs it.
                CQDeterministic::Enter();
                pMap->SetLogicTime(xNow);
                kQueue.m_fTime = xNow;
                // Events run before the actors' updates, so an order can act in its own step.
                kQueue.RunDue();
                for (Actor* pActor : vecAll) {
                    pActor->UpdatePhase2(xNow);
                    pActor->SetLastUpdateTime(xNow);
                }
                // The shots in flight, as the map steps its other objects.
                StepFlyingShots(*pMap, xNow);
                CQDeterministic::Leave();
                // Turns take effect in the frame after the step.
                for (Actor* pActor : vecAll)
                    pActor->PostUpdate(static_cast<float>(FixpToDouble(xNow)));
                // Entry i belongs to step i + 1, as FormatForcesResult prints it.
                kResult.m_vecSteps.push_back(ForcesChecksum(vecAll));
                if (kOptions.m_fnAfterStep)
                    kOptions.m_fnAfterStep(iStep, *pMap, vecAll);
                for (int iFaction = 1; iFaction <= 2; ++iFaction) {
                    kResult.m_aiAlive[iFaction] = 0;
                    for (Actor* p : aForces[iFaction])
                        kResult.m_aiAlive[iFaction] += p->IsDead() ? 0 : 1;
                    // Set once, by the first step that leaves a force empty.
                    if (kResult.m_aiAlive[iFaction] == 0 && iEndStep < 0)
                        iEndStep = iStep;
                }
                // The fight goes on a little after the end: with 20 steps after an end at step
                // 100, step 120 is the last.
                bOver = bOver || (iEndStep >= 0 && iStep - iEndStep >= kOptions.m_iStepsAfterEnd);
            }
        }
        // With both forces alive or both gone, m_iWinner keeps its initial value.
        if (kResult.m_aiAlive[1] > 0 && kResult.m_aiAlive[2] == 0)
            kResult.m_iWinner = 1;
        else if (kResult.m_aiAlive[2] > 0 && kResult.m_aiAlive[1] == 0)
            kResult.m_iWinner = 2;
        kResult.m_bOk = kResult.m_strError.empty();

        // The shots are ended while the map and the actors still exist.
        EndFlyingShots(*pMap);
        // A pass of its own: the controllers reached here lose their owner before the first actor
        // is ended.
        for (Actor* p : vecAll)
            if (CLuaController* c = p->GetLuaController(false))
                c->SetOwner(nullptr);
        for (Actor* p : vecAll) {
            p->Done();
            p->Release();
        }
        kHost.SetCurrentMap(nullptr);
        pMap->Release();
        // The previous host returns, while the other services are set to null, since they point to
        // locals of this block.
        IMapHost::SetCurrent(pPreviousHost);
        IEventQueue::SetCurrent(nullptr);
        IActionServices::SetCurrent(nullptr);
        IShotVisuals::SetCurrent(nullptr);
        IDecalSink::SetCurrent(nullptr);
        // Cleared before lua_close, so that the controllers' class does not keep a closed state.
        CLuaController::SetScriptState(nullptr);
        lua_close(L);
        if (pData) {
            EndRunDatabase(pData, pPreviousFiles);
            EndRunSceneFiles(bRegisteredAnimation);
        }
    }
    if (bStartedScene)
        NiMainShutdown();
    return kResult;
}

TForcesResult RunForcesFromOptions(const TSimOptions& kOptions)
{
    TForcesOptions kRun;
    kRun.m_eFrames = kOptions.m_eFrames;
    kRun.m_fSpeed = kOptions.m_fSpeed;
    kRun.m_iSteps = kOptions.m_iSteps;
    if (!SimReadFile(kOptions.m_strForcesPath, kRun.m_strOrders)) {
        TForcesResult kResult;
        kResult.m_strError = "cannot read " + kOptions.m_strForcesPath;
        return kResult;
    }
    const std::filesystem::path kFolder = std::filesystem::absolute(kOptions.m_strForcesPath).parent_path();
    kRun.m_strData = kOptions.m_strDataPath;
    // For /r/a/b/c/orders.txt the default data folder is /r/data.
    if (kRun.m_strData.empty())
        kRun.m_strData = (kFolder / ".." / ".." / ".." / "data").lexically_normal().string();
    // A replay still needs the orders file, which was read and is parsed again by RunForces.
    kRun.m_bReplay = !kOptions.m_strReplayPath.empty();
    if (kRun.m_bReplay && !SimReadFile(kOptions.m_strReplayPath, kRun.m_strEvents)) {
        TForcesResult kResult;
        kResult.m_strError = "cannot read " + kOptions.m_strReplayPath;
        return kResult;
    }
    TForcesResult kResult = RunForces(kRun);
    // A failed run writes no recording.
    if (kResult.m_bOk && !kOptions.m_strRecordPath.empty()) {
        std::ofstream out(kOptions.m_strRecordPath, std::ios::binary);
        out << FormatForcesEvents(kResult.m_vecRecorded);
        // Closed before the test, so an error in writing the last buffered bytes counts too.
        out.close();
        if (!out) {
            kResult.m_bOk = false;
            kResult.m_strError = "cannot write " + kOptions.m_strRecordPath;
        }
    }
    return kResult;
}

std::string FormatForcesResult(const TForcesResult& kResult)
{
    std::string out;
    char acLine[64];
    for (size_t i = 0; i < kResult.m_vecSteps.size(); ++i) {
        // Steps print from 1, with the hash as 16 hex digits.
        std::snprintf(acLine, sizeof(acLine), "step %zu %016llx\n", i + 1,
                      static_cast<unsigned long long>(kResult.m_vecSteps[i]));
        out += acLine;
    }
    std::snprintf(acLine, sizeof(acLine), "alive %d %d\nwinner %d\n", kResult.m_aiAlive[1], kResult.m_aiAlive[2],
                  kResult.m_iWinner);
    out += acLine;
    return out;
}
