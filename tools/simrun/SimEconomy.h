#pragma once
// The economy run of tools/simrun (the program simrun_economy): a flat map
// made in memory with the game's factions, the game's data folder for the
// race values, the economy file's own folder mounted over it for further
// unit definitions, and an economy text of races, units and their ends. The
// game's network log is on for the run: its "NET" lines are kept, with the
// map checksum and every faction's stock after each step.
//
// Economy lines ('#' starts a comment):
//   race <faction> <race>
//   <step> make <name> <definition> <faction> <x> <y>
//   <step> end <name>
// Steps count from 1 and do not decrease; a name is made once.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/simrun/SimRun.h"

struct TEconomyOptions
{
    std::string m_strEconomy;    // the economy text
    std::string m_strData;       // the folder mounted as the game's data/
    std::string m_strOverlay;    // mounted over it (may be empty)
    TSimOptions::EFrames m_eFrames = TSimOptions::FRAMES_50MS;
    uint32_t m_uSeed = 1;
    int m_iSteps = 1200;
};

struct TEconomyStep
{
    int32_t m_iStep = 0;
    int32_t m_iChecksum = 0;
    // Per faction 1 to 12: res, points and pending refunds.
    int32_t m_aiRes[12] = {};
    int32_t m_aiPoints[12] = {};
    int32_t m_aiRefunds[12] = {};
};

struct TEconomyResult
{
    bool m_bOk = false;
    std::string m_strError;
    std::vector<TEconomyStep> m_vecSteps;
    // The "NET" channel's text of the run.
    std::string m_strNetLog;
    // Units the run made (a definition that gives no actor is an error).
    int m_iMade = 0;
};

TEconomyResult RunEconomy(const TEconomyOptions& kOptions);
// The run of the command line's options: reads the economy file, mounts its
// folder over the data folder (-data, default two folders above the file's).
TEconomyResult RunEconomyFromOptions(const TSimOptions& kOptions);
// "step <n> <checksum>" and "f<i> <res> <points> <refunds>" for each faction
// whose values are not all 0, per step; then the "NET" lines.
std::string FormatEconomyResult(const TEconomyResult& kResult);
