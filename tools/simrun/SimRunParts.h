#pragma once
// What the map runs and the scenario runs of tools/simrun share: the host
// with the run's clock and start seed, the map file's load, the frames and
// the database's end.
#include <cstdint>
#include <string>

#include "Src/Common/Map/OneTerrainSetHost.h"
#include "tools/simrun/SimRun.h"

class CQNiFiles;

class CData;
class CGameMap;
class CQFiles;

class SimClock : public COneTerrainSetHost
{
public:
    uint32_t GetTickCount() override { return m_uTicks; }
    float GetTime() override { return m_fTime; }
    bool GetStartSeed(uint32_t& uSeed) override
    {
        uSeed = m_uSeed;
        return true;
    }
    CQString GetCurrentMapPath() override { return CQString(m_strMapPath.c_str()); }

    std::string m_strMapPath;
    float m_fTime = 0.0f;
    uint32_t m_uTicks = 1000;
    uint32_t m_uSeed = 0;
};

// The map file through a file system that mounts its folder (counted); null
// when the file gives no map. The file system before comes back afterwards.
CGameMap* LoadMapFile(const std::string& strPath, SimClock& kClock);
// The next frame's length in seconds; the jittered frames draw from uDraw.
float NextFrame(TSimOptions::EFrames eFrames, uint32_t& uDraw);
// Ends a run's database: the action templates that hold its definitions, the
// database, the sound roots; the file system before comes back.
void EndRunDatabase(CData* pData, CQFiles* pPreviousFiles);
// The scene engine's file hooks read through the run's files, so that the
// clips of animated models load, with the animation loaders registered;
// EndRunSceneFiles puts the default hooks back and unregisters what
// BeginRunSceneFiles registered (its result).
bool BeginRunSceneFiles(CQNiFiles& kFiles);
void EndRunSceneFiles(bool bRegisteredAnimation);
