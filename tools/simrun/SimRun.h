#pragma once
// The headless run of a game map: a map file (through a file system of the
// run's own that mounts the file's folder), or a map made in memory on the
// grid set-up (W x W cells of patch size 16, heights from an integer pattern
// of the seed), a number of stand-in game objects that walk over it on the exact
// ground heights and draw their turns from the map's generator, and an event
// script played through a scripted queue. Frames of a chosen kind drive the
// map's clock until the wanted number of steps ran. The result holds the
// checksum handed to the queue at every step and the detailed dump of the
// last step.
#include <cstdint>
#include <string>
#include <vector>

class CQVarObject;
class CGameMap;

struct TSimOptions
{
    enum EFrames
    {
        FRAMES_16MS,
        FRAMES_50MS,
        FRAMES_JITTER,  // 1 to 120 ms, drawn by the classic generator
        FRAMES_500MS,
    };
    uint32_t m_uSeed = 1;
    int m_iCells = 64;
    int m_iObjects = 2000;
    int m_iSteps = 2000;
    bool m_bStepsGiven = false;   // "-steps" was on the command line
    EFrames m_eFrames = FRAMES_50MS;
    float m_fSpeed = 1.0f;
    int m_iChecksumInterval = 20;
    // A map file with its side file beside it; empty: the map made in memory.
    std::string m_strMap;
    // Lines "<step> <text>"; texts "move <handle> <dx> <dy>" (whole units).
    std::string m_strScript;
    // Written with the executed events when not empty; a replay reads one.
    CQVarObject* m_pRecorder = nullptr;
    CQVarObject* m_pReplay = nullptr;
    // The event queues of the game instead: the script's moves become
    // command events of a single-player queue recording into m_pDemo (the
    // demo file's "#n" sections), or, with m_bReplayDemo, a replay of
    // m_pDemo's events, which ends after the step that runs the last one.
    CQVarObject* m_pDemo = nullptr;
    bool m_bReplayDemo = false;
    // Command line: "-record FILE" writes the demo, "--replay FILE" plays one.
    std::string m_strRecordPath;
    std::string m_strReplayPath;
    // Scenario mode: "-scenario FILE" (its map beside it, FILE with ".map"
    // for ".scenario", unless -map names one) and "-data DIR", the game's
    // data folder (default: two folders above the map's).
    std::string m_strScenarioPath;
    std::string m_strDataPath;
    // The economy run of simrun_economy: "-economy FILE" (SimEconomy.h),
    // with -data as above.
    std::string m_strEconomyPath;
    // The battle of two forces: "--forces FILE" (SimForces.h), with -data.
    std::string m_strForcesPath;
    // The skirmish of two computer players: "--skirmish" (SimSkirmish.h),
    // with -data, -seed, -steps, -script, -record and --replay.
    bool m_bSkirmish = false;
};

struct TSimResult
{
    bool m_bOk = false;
    std::string m_strError;
    // One entry per step: {step, checksum}.
    std::vector<std::pair<int32_t, int32_t>> m_vecChecksums;
    // DumpState(detailed) of the last step, as text.
    std::string m_strFinalDump;
    // The state dump without the generator draw (an observer's sum).
    uint32_t m_uObserverSum = 0;
    int m_iEventsRun = 0;
    // The map's grid.
    int m_iCellsX = 0;
    int m_iCellsY = 0;
};

// Parses "-seed N -cells N -map FILE -objects N -steps N -frames
// 16|50|jitter|500 -speed X -interval N -script FILE -record FILE --replay
// FILE -scenario FILE -data DIR -economy FILE --forces FILE --skirmish"; false with the message on error.
bool ParseSimOptions(int argc, char** argv, TSimOptions& kOptions, std::string& strError);
TSimResult RunSim(const TSimOptions& kOptions);
// RunSim with the demo files of m_strRecordPath and m_strReplayPath.
TSimResult RunSimWithFiles(const TSimOptions& kOptions);
// Every checksum line "step <n> <hex>", then the final dump.
std::string FormatSimResult(const TSimResult& kResult);
