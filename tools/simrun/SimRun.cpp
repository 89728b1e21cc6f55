/*
 * Runs a game map without a display: options are parsed, a map is loaded or built, walkers are
 * placed on it, and frames advance the clock until the event queue has counted the wanted steps.
 * RunSimWithFiles wraps RunSim with reading or writing a demo file. Script moves reach the walkers
 * by two routes, as text from a scripted queue or as CSimMoveEvent objects from a game queue, and
 * both end in RunScriptLine. The clock is the installed map host for the length of a run, and
 * g_pSimWorld is set only while frames run. Results depend on the order of generator draws, so
 * set-up and walking must keep theirs.
 */
#include "tools/simrun/SimRun.h"
#include "tools/simrun/SimRunParts.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Map/OneTerrainSetHost.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/WorldSounds.h"
#include "Src/Game/Actions/Action.h"
#include "Src/Game/GameMap/CGameMap.h"
#include "Src/Game/GameMap/CNetEventQueueBridge.h"
#include "Src/Game/GameMap/CScriptedEventQueue.h"
#include "Src/Game/GameMap/TickParts.h"
#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiAnimation.h"
#include "library/foundation/CQChecksumStore.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQMemFile.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQWinFile.h"
#include "library/net/CQSPEventQueue.h"
#include "library/scenegraph/CQNiFileBridge.h"

namespace
{
// A stand-in game object: walks in one of eight directions, turning when the
// map's generator says so, and stands on the exact ground height.
class SimObject : public CMapObject, public ITickedObject
{
public:
    SimObject(CGameMap& kMap, int32_t iHandle) : m_kMap(kMap), m_iHandle(iHandle) {}

    // Takes one generator draw per call whether or not the walker turns, so the number and order
    // of walkers shape every later draw of the map.
    int32_t UpdatePhase1(TFixp) override
    {
        const uint32_t uDraw = m_kMap.GetRandom()->Next();
        // The low four bits are zero in one of 16 draws on average, and the next three bits then
        // pick the direction. A draw of 0x50 passes the test and gives direction 5, a step of (-1,
        // -1).
        if ((uDraw & 15) == 0)
            m_iDirection = static_cast<int>((uDraw >> 4) & 7);
        // The two tables are read with the same index, so they must change together. Diagonal
        // directions move the full 12.5 on both axes.
        static const int s_aiDX[8] = {1, 1, 0, -1, -1, -1, 0, 1};
        static const int s_aiDY[8] = {0, 1, 1, 1, 0, -1, -1, -1};
        static const TFixp xSpeed = FixpFromDouble(12.5);
        Vec3 kPos = GetPosition();
        kPos.x = Clamp(kPos.x + FixpFromInt(s_aiDX[m_iDirection]) * xSpeed, m_kMap.GetWorldWidthExact());
        kPos.y = Clamp(kPos.y + FixpFromInt(s_aiDY[m_iDirection]) * xSpeed, m_kMap.GetWorldHeightExact());
        // The height is looked up after both coordinates are clamped, so the query stays on the
        // map and matches the final position.
        kPos.z = m_kMap.GetGroundHeightExact(kPos.x, kPos.y);
        SetPositionField(kPos);
        return 0;
    }
    void PostUpdate(TFixp) override {}
    int32_t UpdatePhase2(TFixp) override { return 0; }
    int32_t UpdatePhase3(TFixp) override { return 0; }
    // Only takes the walker off the map. The object itself stays alive until RunSim deletes it, so
    // the pointer in TSimWorld remains valid for later script moves.
    void Done() override { m_kMap.RemoveObject(this); }
    void UpdateVisible(float) override {}
    uint32_t GetStateBits() const override { return CMapObject::GetStateBits(); }
    void SetLastUpdateTime(TFixp xTime) override { m_xLastUpdate = xTime; }
    const char* GetTickClassName() const override { return "SimObject"; }
    int32_t GetHandle() const override { return m_iHandle; }
    Vec3 GetTickPosition() const override { return GetPosition(); }
    // Writes the state that decides where the walker goes next, whatever the detail flag says.
    // Changing a name, a value or the order here can change the map's checksums.
    void DumpChecksum(CQVarObject& kTarget, bool) override
    {
        TFixp axPos[3] = {GetPosition().x, GetPosition().y, GetPosition().z};
        kTarget.SetFixed3(CQSID("pos", true), axPos);
        kTarget.SetInt(CQSID("dir", true), m_iDirection);
    }

    // Moves the walker for a script line, with the same clamping and ground height as a normal
    // step. The walking direction stays as it was.
    void Shift(int iDX, int iDY)
    {
        Vec3 kPos = GetPosition();
        kPos.x = Clamp(kPos.x + FixpFromInt(iDX), m_kMap.GetWorldWidthExact());
        kPos.y = Clamp(kPos.y + FixpFromInt(iDY), m_kMap.GetWorldHeightExact());
        kPos.z = m_kMap.GetGroundHeightExact(kPos.x, kPos.y);
        SetPositionField(kPos);
    }
    // The mask keeps the index inside the direction tables for any int, since RunSim passes a raw
    // generator draw: 13 becomes 5 and -1 becomes 7.
    void SetDirection(int iDirection) { m_iDirection = iDirection & 7; }

private:
    // Limits a coordinate to 0 through xHigh - 1, both included. With xHigh 1000, 1005 becomes 999
    // and -3 becomes 0.
    static TFixp Clamp(TFixp x, TFixp xHigh)
    {
        const TFixp xMax = xHigh - FixpFromInt(1);
        if (x < 0)
            return TFixp{};
        return x > xMax ? xMax : x;
    }

    // A plain reference that holds no count on the map, so walkers must be deleted before the map
    // is released.
    CGameMap& m_kMap;
    int32_t m_iHandle;
    int m_iDirection = 0;
    TFixp m_xLastUpdate{};
};

struct TSimWorld
{
    // The walker with handle n sits at index n - 1. The pointers are raw, and RunSim deletes the
    // objects at the end of the run.
    std::vector<SimObject*> m_vecObjects;
    // Counts every line given to RunScriptLine, including those it then refuses.
    int m_iEventsRun = 0;
};

// Carries out one script text, "move <handle> <dx> <dy>". Anything else is dropped without an
// error, while text after the third number is ignored.
void RunScriptLine(const std::string& strText, void* pUser)
{
    TSimWorld& kWorld = *static_cast<TSimWorld*>(pUser);
    kWorld.m_iEventsRun++;
    std::istringstream in(strText);
    std::string strCommand;
    long iHandle = 0, iDX = 0, iDY = 0;
    if (!(in >> strCommand >> iHandle >> iDX >> iDY) || strCommand != "move")
        return;
    // Handles start at 1, so 0 is refused. The bounds on the distances also make the casts to int
    // below lossless.
    if (iHandle < 1 || iHandle > static_cast<long>(kWorld.m_vecObjects.size()) || iDX < -100000 || iDX > 100000 ||
        iDY < -100000 || iDY > 100000)
        return;
    kWorld.m_vecObjects[iHandle - 1]->Shift(static_cast<int>(iDX), static_cast<int>(iDY));
}

// The world the command events of the running simulation act on.
TSimWorld* g_pSimWorld = nullptr;

// A scripted move as a command event: handle, dx, dy in whole units.
class CSimMoveEvent : public CQEventQueue::CEvent
{
    QCLASS_DECLARE(CSimMoveEvent)

public:
    int GetDataSize() override { return 17; }
    // Goes back through the text form so that an event gets the same range checks and counting as
    // a scripted line: handle 3 with 10 and -5 becomes "move 3 10 -5". With no world set it does
    // nothing.
    void Execute() override
    {
        if (g_pSimWorld)
            RunScriptLine("move " + std::to_string(m_iHandle) + " " + std::to_string(m_iDX) + " " +
                              std::to_string(m_iDY),
                          g_pSimWorld);
    }
    bool Load(CQVarObject& source) override
    {
        // Reads into locals first, so a missing value leaves the three move fields untouched.
        int iHandle = 0, iDX = 0, iDY = 0;
        if (!CEvent::Load(source) || !source.GetInt(CQSID("handle", true), iHandle) ||
            !source.GetInt(CQSID("dx", true), iDX) || !source.GetInt(CQSID("dy", true), iDY))
            return false;
        m_iHandle = iHandle;
        m_iDX = iDX;
        m_iDY = iDY;
        return true;
    }
    // Uses the same three names as Load, and the pairs must stay in step or recorded moves cannot
    // be read back. It stops at the first failed write, so the target may then hold only part of
    // the event.
    bool Save(CQVarObject& target) override
    {
        return CEvent::Save(target) && target.SetInt(CQSID("handle", true), m_iHandle) &&
               target.SetInt(CQSID("dx", true), m_iDX) && target.SetInt(CQSID("dy", true), m_iDY);
    }

    int32_t m_iHandle = 0;
    int32_t m_iDX = 0;
    int32_t m_iDY = 0;
};

// The script's moves by step, added to the queue one step ahead.
struct TSimMoves
{
    // Steps rise through the list, because RunSim fills it only from a script that LoadScript
    // accepted. AddMovesOfNextStep relies on that order.
    std::vector<std::pair<int32_t, std::string>> m_vecLines;
    // Index of the first line not yet looked at. It only moves forward, so a line is queued at
    // most once.
    size_t m_uNext = 0;
};

// Queues the moves due one step after iStep: called with 4, it adds the lines of step 5 and skips
// any left over from step 4 or before. Malformed lines are dropped here and never become events,
// so they do not enter m_iEventsRun.
void AddMovesOfNextStep(int32_t iStep, CQEventQueue& kQueue, void* pUser)
{
    TSimMoves& kMoves = *static_cast<TSimMoves*>(pUser);
    while (kMoves.m_uNext < kMoves.m_vecLines.size() && kMoves.m_vecLines[kMoves.m_uNext].first <= iStep + 1)
    {
        // The index advances before the line is checked, so a skipped line cannot hold up the
        // loop.
        const auto& [iAt, strText] = kMoves.m_vecLines[kMoves.m_uNext++];
        std::istringstream in(strText);
        std::string strCommand;
        long iHandle = 0, iDX = 0, iDY = 0;
        if (iAt != iStep + 1 || !(in >> strCommand >> iHandle >> iDX >> iDY) || strCommand != "move")
            continue;
        CSimMoveEvent kMove;
        kMove.m_iHandle = static_cast<int32_t>(iHandle);
        kMove.m_iDX = static_cast<int32_t>(iDX);
        kMove.m_iDY = static_cast<int32_t>(iDY);
        kQueue.AddEvent(&kMove);
    }
}

// Splits each line into a step number and the text after it: "120 move 3 10 -5" gives step 120 and
// "move 3 10 -5". The text itself is not checked here. On failure the lines before the bad one are
// already in the queue, so callers must look at the result.
bool LoadScript(const std::string& strScript, CScriptedEventQueue& kQueue, std::string& strError)
{
    std::istringstream in(strScript);
    std::string strLine;
    int iLine = 0;
    while (std::getline(in, strLine))
    {
        // Blank and comment lines count too, so the number in the message matches the line in the
        // script file.
        iLine++;
        if (strLine.empty() || strLine[0] == '#')
            continue;
        char* pEnd = nullptr;
        const long iStep = std::strtol(strLine.c_str(), &pEnd, 10);
        while (*pEnd == ' ')
            pEnd++;
        // Add comes last, so the queue only sees steps within range. Its own refusal gives the
        // same message as a bad number.
        if (pEnd == strLine.c_str() || iStep < 1 || iStep > 100000000 || !kQueue.Add(static_cast<int32_t>(iStep), pEnd))
        {
            strError = "script line " + std::to_string(iLine) + " is not \"<step> <text>\" in step order";
            return false;
        }
    }
    return true;
}

// The map of the grid set-up (counted); null when the size is refused.
CGameMap* MakeGridMap(const TSimOptions& kOptions)
{
    CGameMap* pMap = new CGameMap;
    pMap->AddRef();
    // The caller's cell count must suit the patch size of 16. ParseSimOptions accepts only
    // multiples of 16 from 16 to 1024, but options filled in by code get no such check before this
    // call.
    if (!pMap->AllocTerrainArrays(16, kOptions.m_iCells, kOptions.m_iCells))
    {
        pMap->Release();
        return nullptr;
    }
    // Heights in whole units from the seed: exact in binary32.
    for (int j = 0; j <= kOptions.m_iCells; j++)
        for (int i = 0; i <= kOptions.m_iCells; i++)
            pMap->SetVertexHeight(i, j, static_cast<float>(((i * 7 + j * 13 + static_cast<int>(kOptions.m_uSeed % 31)) % 31) * 10));
    // The loops include m_iCells itself, as a row of cells has one more vertex than cells. Heights
    // are multiples of 10 from 0 to 300: with seed 1, vertex (2, 3) gives (14 + 39 + 1) % 31 = 23,
    // so 230.
    return pMap;
}

}  // namespace

// The map file through a file system that mounts its folder (counted); null
// when the file gives no map. The file system before comes back afterwards.
CGameMap* LoadMapFile(const std::string& strPath, SimClock& kClock)
{
    const std::filesystem::path kPath(strPath);
    // A bare file name has no parent path, so the current folder is mounted instead.
    const std::filesystem::path kFolder = kPath.has_parent_path() ? kPath.parent_path() : std::filesystem::path(".");
    const std::string strFolder = kFolder.string();
    CQFiles* pPrevious = g_Files;
    CQFiles kFiles;
    kFiles.AddContainer(new CQWinContainer("simmap/", strFolder.c_str()));
    // kFiles is a local, so g_Files may point to it only during the load and must be put back
    // before returning, also when the load gives null.
    g_Files = &kFiles;
    // The clock carries the path only while the map loads. For "maps/a.map" the folder "maps" is
    // mounted and the path becomes "simmap/a.map".
    kClock.m_strMapPath = "simmap/" + kPath.filename().string();
    CGameMap* pMap = CGameMap::LoadFile(kClock.m_strMapPath.c_str());
    kClock.m_strMapPath.clear();
    g_Files = pPrevious;
    return pMap;
}

// Gives the frame length in seconds. Only the jitter kind changes uDraw, and none of the kinds
// touches the map's generator, so frame lengths do not disturb the simulation's draws.
float NextFrame(TSimOptions::EFrames eFrames, uint32_t& uDraw)
{
    switch (eFrames)
    {
    case TSimOptions::FRAMES_16MS: return 0.016f;
    case TSimOptions::FRAMES_50MS: return 0.05f;
    case TSimOptions::FRAMES_500MS: return 0.5f;
    default:
        // The product wraps at 2^32 by design of the generator. From uDraw 1 the new value is
        // 2745024, whose bits from 16 up give 41, so the frame lasts 42 ms.
        uDraw = uDraw * 214013u + 2531011u;
        return static_cast<float>(1 + ((uDraw >> 16) & 0x7FFF) % 120) / 1000.0f;
    }
}

QCLASS_REGISTER(CSimMoveEvent, CQEventQueue::CEvent)

bool ParseSimOptions(int argc, char** argv, TSimOptions& kOptions, std::string& strError)
{
    // Options are written as they are read, so after a failure kOptions holds those accepted
    // before the bad one. A repeated option overwrites the earlier value.
    for (int i = 1; i < argc; i++)
    {
        const std::string strKey = argv[i];
        if (strKey == "--skirmish")
        {
            kOptions.m_bSkirmish = true;
            continue;
        }
        if (i + 1 >= argc)
        {
            strError = "missing value after " + strKey;
            return false;
        }
        const char* pszValue = argv[++i];
        char* pEnd = nullptr;
        const long iValue = std::strtol(pszValue, &pEnd, 10);
        // True only if the whole value is a number, so "64x" is refused. A branch below whose
        // range test fails falls through to the last else: "-cells 40" ends as a bad option
        // because 40 is not a multiple of 16.
        const bool bNumber = *pszValue && !*pEnd;
        if (strKey == "-seed" && bNumber && iValue >= 0)
            kOptions.m_uSeed = static_cast<uint32_t>(iValue);
        else if (strKey == "-cells" && bNumber && iValue >= 16 && iValue <= 1024 && iValue % 16 == 0)
            kOptions.m_iCells = static_cast<int>(iValue);
        else if (strKey == "-objects" && bNumber && iValue >= 0 && iValue <= 1000000)
            kOptions.m_iObjects = static_cast<int>(iValue);
        else if (strKey == "-steps" && bNumber && iValue >= 0 && iValue <= 100000000)
        {
            kOptions.m_iSteps = static_cast<int>(iValue);
            // Tells a typed step count apart from the default, even when both are 2000.
            kOptions.m_bStepsGiven = true;
        }
        else if (strKey == "-interval" && bNumber && iValue >= 0 && iValue <= 1000000)
            kOptions.m_iChecksumInterval = static_cast<int>(iValue);
        else if (strKey == "-map" && *pszValue)
            kOptions.m_strMap = pszValue;
        else if (strKey == "-speed")
            kOptions.m_fSpeed = std::strtof(pszValue, nullptr);
        else if (strKey == "-frames")
        {
            const std::string strFrames = pszValue;
            if (strFrames == "16")
                kOptions.m_eFrames = TSimOptions::FRAMES_16MS;
            else if (strFrames == "50")
                kOptions.m_eFrames = TSimOptions::FRAMES_50MS;
            else if (strFrames == "500")
                kOptions.m_eFrames = TSimOptions::FRAMES_500MS;
            else if (strFrames == "jitter")
                kOptions.m_eFrames = TSimOptions::FRAMES_JITTER;
            else
            {
                strError = "-frames takes 16, 50, 500 or jitter";
                return false;
            }
        }
        else if (strKey == "-scenario" && *pszValue)
            kOptions.m_strScenarioPath = pszValue;
        else if (strKey == "-economy" && *pszValue)
            kOptions.m_strEconomyPath = pszValue;
        else if (strKey == "-data" && *pszValue)
            kOptions.m_strDataPath = pszValue;
        else if (strKey == "--forces" && *pszValue)
            kOptions.m_strForcesPath = pszValue;
        else if (strKey == "-record" && *pszValue)
            kOptions.m_strRecordPath = pszValue;
        else if (strKey == "--replay" && *pszValue)
            kOptions.m_strReplayPath = pszValue;
        else if (strKey == "-script")
        {
            std::ifstream in(pszValue, std::ios::binary);
            if (!in)
            {
                strError = std::string("cannot read ") + pszValue;
                return false;
            }
            std::ostringstream text;
            text << in.rdbuf();
            kOptions.m_strScript = text.str();
        }
        else
        {
            strError = "bad option or value: " + strKey + " " + pszValue;
            return false;
        }
    }
    return true;
}

TSimResult RunSim(const TSimOptions& kOptions)
{
    TSimResult kResult;
    IMapHost* pPrevious = IMapHost::GetInstalled();
    SimClock kClock;
    kClock.m_uSeed = kOptions.m_uSeed;
    // The clock must be installed before the map is made and stay until it is released. The inner
    // block ends before the previous host returns, and the early exit puts it back by itself.
    IMapHost::SetCurrent(&kClock);
    {
        CGameMap* pMap = kOptions.m_strMap.empty() ? MakeGridMap(kOptions) : LoadMapFile(kOptions.m_strMap, kClock);
        if (!pMap)
        {
            kResult.m_strError = kOptions.m_strMap.empty() ? "the grid size is refused" : "cannot load " + kOptions.m_strMap;
            IMapHost::SetCurrent(pPrevious);
            return kResult;
        }
        kResult.m_iCellsX = pMap->GetCellsX();
        kResult.m_iCellsY = pMap->GetCellsY();
        TSimWorld kWorld;
        CQMTRandom& kRandom = *pMap->GetRandom();
        // The bits of a TFixp are read as a binary32 float here and turned back the same way
        // below, so no rounding happens between the two forms.
        const float fW = std::bit_cast<float>(pMap->GetWorldWidthExact().m_uBits);
        const float fH = std::bit_cast<float>(pMap->GetWorldHeightExact().m_uBits);
        for (int k = 0; k < kOptions.m_iObjects; k++)
        {
            SimObject* pObject = new SimObject(*pMap, k + 1);
            // Each walker draws x, then y, then its direction. Another order or an extra draw
            // would give different positions and so different checksums for the same seed.
            const float fX = RandomRangeF(kRandom, 0.0f, fW - 1.0f);
            const float fY = RandomRangeF(kRandom, 0.0f, fH - 1.0f);
            const TFixp xX = FixpFromBits(std::bit_cast<uint32_t>(fX));
            const TFixp xY = FixpFromBits(std::bit_cast<uint32_t>(fY));
            pObject->SetPositionField({xX, xY, pMap->GetGroundHeightExact(xX, xY)});
            pObject->SetDirection(static_cast<int>(kRandom.Next()));
            kWorld.m_vecObjects.push_back(pObject);
            pMap->AddObject(pObject);
        }
        pMap->SetChecksumInterval(kOptions.m_iChecksumInterval);
        pMap->SetGameSpeed(FixpFromDouble(kOptions.m_fSpeed));
        bool bOk = true;
        CScriptedEventQueue* pScripted = nullptr;
        CNetEventQueueBridge* pBridge = nullptr;
        CQReplayEventQueue* pReplay = nullptr;
        TSimMoves kMoves;
        if (kOptions.m_pDemo)
        {
            CQEventQueue* pQueue = nullptr;
            if (kOptions.m_bReplayDemo)
            {
                pReplay = new CQReplayEventQueue;
                pReplay->LoadEvents(*kOptions.m_pDemo);
                pQueue = pReplay;
            }
            else
            {
                pQueue = new CQSPEventQueue;
                // The script's lines by step, checked as the scripted queue checks them.
                CScriptedEventQueue kCheck(nullptr, nullptr);
                // kCheck serves only to validate the script. The loop below then splits the
                // accepted lines again in the same way to fill kMoves.
                bOk = LoadScript(kOptions.m_strScript, kCheck, kResult.m_strError);
                std::istringstream in(kOptions.m_strScript);
                std::string strLine;
                while (bOk && std::getline(in, strLine))
                    if (!strLine.empty() && strLine[0] != '#')
                    {
                        char* pEnd = nullptr;
                        const long iStep = std::strtol(strLine.c_str(), &pEnd, 10);
                        while (*pEnd == ' ')
                            pEnd++;
                        kMoves.m_vecLines.push_back({static_cast<int32_t>(iStep), pEnd});
                    }
            }
            pBridge = new CNetEventQueueBridge(pQueue);
            pBridge->SetStopStep(kOptions.m_iSteps);
            pBridge->SetKeepChecksums(true);
            if (!kOptions.m_bReplayDemo)
            {
                pBridge->SetStepHook(&AddMovesOfNextStep, &kMoves);
                // The hook can only look one step ahead, so this call with step 0 supplies the
                // moves of step 1 before the first frame.
                AddMovesOfNextStep(0, *pQueue, &kMoves);
            }
            pMap->SetEventQueue(pBridge);
            // A replay reads its events from m_pDemo, so nothing is recorded into it then.
            pBridge->SetRecorder(kOptions.m_bReplayDemo ? nullptr : kOptions.m_pDemo);
        }
        else
        {
            // The queue keeps no world of its own: kWorld is passed as the user pointer and has to
            // outlive every step.
            pScripted = new CScriptedEventQueue(&RunScriptLine, &kWorld);
            pScripted->SetStopStep(kOptions.m_iSteps);
            bOk = LoadScript(kOptions.m_strScript, *pScripted, kResult.m_strError);
            if (bOk && kOptions.m_pReplay && !pScripted->Replay(*kOptions.m_pReplay))
            {
                kResult.m_strError = "the recording holds a malformed event";
                bOk = false;
            }
            pScripted->SetRecorder(kOptions.m_pRecorder);
            pMap->SetEventQueue(pScripted);
        }
        // Exactly one of pScripted and pBridge is set, depending on m_pDemo, so a null pScripted
        // means the bridge is in use.
        auto stepCount = [&]() { return pScripted ? pScripted->GetStepCount() : pBridge->GetStepCount(); };
        // A replay ends after the step that runs its last event.
        auto replayEnded = [&]() { return pReplay && pReplay->GetQueuedCount() == 0 && !pReplay->CanAdvance(); };
        if (bOk)
        {
            // Events find their walkers through this pointer. It is cleared after the loop because
            // kWorld is a local of this run.
            g_pSimWorld = &kWorld;
            uint32_t uDraw = kOptions.m_uSeed;
            // Bounded: every frame of at least 1 ms at speed 0.01 or more
            // makes progress, so this many frames always suffice.
            const int64_t iFrameLimit = static_cast<int64_t>(kOptions.m_iSteps) * 5000 + 100;
            for (int64_t f = 0; stepCount() < kOptions.m_iSteps && !replayEnded() && f < iFrameLimit; f++)
            {
                // Time moves before AdvanceTime, so the map sees the new frame when it works out
                // its steps. The tick count grows by 16 whatever the frame length is.
                kClock.m_fTime += NextFrame(kOptions.m_eFrames, uDraw);
                kClock.m_uTicks += 16;
                pMap->AdvanceTime();
                pMap->UpdateObjects();
            }
            g_pSimWorld = nullptr;
            if (pScripted)
                for (const CScriptedEventQueue::TChecksum& kSum : pScripted->GetChecksums())
                    kResult.m_vecChecksums.push_back({kSum.m_iStep, kSum.m_iSum});
            else
                for (const CNetEventQueueBridge::TChecksum& kSum : pBridge->GetChecksums())
                    kResult.m_vecChecksums.push_back({kSum.m_iStep, kSum.m_iSum});
            CQIni* pDump = CQIni::Create("");
            CQVarObjectPtr spDump(pDump);
            pDump->SetAutoSave(false);
            if (CQVarObjectPtr spMap = pDump->GetChild(CQSID("map", true), true))
            {
                // The detailed dump becomes the text of the result, taken after the last frame and
                // before the walkers are removed, so it still includes them.
                pMap->DumpState(*spMap, true);
                CQMemFile kText;
                CQIni::WriteSection(*static_cast<CQIniSection*>(spMap.Get()), kText, 0);
                if (kText.GetBuffer())
                    kResult.m_strFinalDump.assign(reinterpret_cast<const char*>(kText.GetBuffer()), kText.GetSize());
            }
            CQChecksumStore* pStore = new CQChecksumStore;
            CQVarObjectPtr spStore(pStore);
            // A second dump, not detailed, goes into a checksum store instead of text and yields
            // the observer's sum.
            pMap->DumpState(*pStore, false);
            kResult.m_uObserverSum = pStore->GetSum();
            kResult.m_iEventsRun = kWorld.m_iEventsRun;
            // A replay may end before m_iSteps and still succeed, provided at least one step ran.
            // Other runs must reach the exact count, so hitting the frame limit is a failure.
            kResult.m_bOk = stepCount() == kOptions.m_iSteps || (replayEnded() && stepCount() > 0);
            if (!kResult.m_bOk)
                kResult.m_strError = "the steps did not run";
        }
        // The objects go with the map's list.
        for (SimObject* pObject : kWorld.m_vecObjects)
        {
            // Each walker leaves the map before it is deleted, and all of them go before the map's
            // release, because they refer to it. This also runs when the script was refused.
            pMap->RemoveObject(pObject);
            delete pObject;
        }
        pMap->Release();
    }
    IMapHost::SetCurrent(pPrevious);
    return kResult;
}

TSimResult RunSimWithFiles(const TSimOptions& kOptions)
{
    // Works on a copy, so the caller's options do not end up pointing to the demo, which lives
    // only as long as this call.
    TSimOptions kRun = kOptions;
    CQIni* pDemo = CQIni::Create("");
    CQVarObjectPtr spDemo(pDemo);
    pDemo->SetAutoSave(false);
    // Replaying wins over recording: with both paths given, the demo is played and no file is
    // written.
    if (!kOptions.m_strReplayPath.empty())
    {
        std::ifstream in(kOptions.m_strReplayPath, std::ios::binary);
        if (!in)
        {
            TSimResult kResult;
            kResult.m_strError = "cannot read " + kOptions.m_strReplayPath;
            return kResult;
        }
        std::ostringstream text;
        text << in.rdbuf();
        const std::string strText = text.str();
        pDemo->ParseText(strText.data(), strText.data() + strText.size());
        kRun.m_pDemo = pDemo;
        kRun.m_bReplayDemo = true;
    }
    else if (!kOptions.m_strRecordPath.empty())
    {
        // The demo notes which map it was recorded on, or "grid" for the map made in memory.
        SetVarString(CQString(kOptions.m_strMap.empty() ? "grid" : kOptions.m_strMap.c_str()), *pDemo,
                     CQSID("map_file", true));
        kRun.m_pDemo = pDemo;
    }
    TSimResult kResult = RunSim(kRun);
    if (kResult.m_bOk && !kOptions.m_strRecordPath.empty() && kOptions.m_strReplayPath.empty())
    {
        CQMemFile kText;
        CQIni::WriteSection(*pDemo->GetRoot(), kText, 0);
        std::ofstream out(kOptions.m_strRecordPath, std::ios::binary);
        if (kText.GetBuffer())
            out.write(reinterpret_cast<const char*>(kText.GetBuffer()), kText.GetSize());
        // A failed open leaves the stream in a failed state, so this one test covers both opening
        // and writing.
        if (!out)
        {
            kResult.m_bOk = false;
            kResult.m_strError = "cannot write " + kOptions.m_strRecordPath;
        }
    }
    return kResult;
}

std::string FormatSimResult(const TSimResult& kResult)
{
    std::string out;
    char acLine[64];
    for (const auto& [iStep, iSum] : kResult.m_vecChecksums)
    {
        // The cast prints a negative sum as eight hex digits: -1 becomes ffffffff. The longest
        // line is 26 characters, well within the buffer.
        std::snprintf(acLine, sizeof(acLine), "step %d %08x\n", iStep, static_cast<uint32_t>(iSum));
        out += acLine;
    }
    out += kResult.m_strFinalDump;
    out += "\n";
    return out;
}

// Actions and templates are cleared while the database still exists, and the earlier file system
// returns last. g_Data is reset only if it was this database, so another one stays in place.
void EndRunDatabase(CData* pData, CQFiles* pPreviousFiles)
{
    CAction::ClearGlobalActions();
    CAction::ClearTemplates();
    delete pData;
    if (g_Data == pData)
        g_Data = nullptr;
    ForgetSoundFolders();
    g_Files = pPreviousFiles;
}

// The result says whether this call did the registering. It has to be passed to EndRunSceneFiles,
// so that a registration made earlier by other code is left alone.
bool BeginRunSceneFiles(CQNiFiles& kFiles)
{
    const bool bRegister = !NiAnimationIsRegistered();
    if (bRegister)
        NiAnimationRegister();
    kFiles.InitHooks();
    return bRegister;
}

void EndRunSceneFiles(bool bRegisteredAnimation)
{
    // Both hooks go back to the defaults, not to whatever was set before BeginRunSceneFiles.
    FileOpenHook = &DefaultFileOpen;
    FileExistsHook = &DefaultFileExists;
    if (bRegisteredAnimation && NiAnimationIsRegistered())
        NiAnimationUnregister();
}
