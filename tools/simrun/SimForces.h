#pragma once
// The battle of two forces of tools/simrun ("--forces FILE"): three
// troopers of faction 1 against two brutes of faction 2 on a new 32 x
// 32-cell map made in memory, with the game's data folder, the actors'
// scripts and the default actions. The forces are ordered only through
// written action events of an in-process event queue; every 50 ms step
// runs the events due and then every actor, and ends with a checksum of
// the actors' handles, hulls, positions and experience. The run stops after the step at whose
// end one side has no living actor, or at the step limit.
//
// Order lines ('#' starts a comment):
//   <step> <faction> attack <actors> <target>
// <faction> is 1 or 2; <actors> is "all" or a comma list of indices into
// the faction's force (0-based), <target> an index into the other force.
// Steps count from 1 and do not decrease. Orders whose actors or target are
// all dead are dropped. The queue's written events are recorded with their
// steps and senders; a replay feeds such a record to a fresh run instead.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/simrun/SimRun.h"

class Actor;
class CMap;

struct TForcesOrder
{
    int m_iStep = 0;
    int m_iFaction = 0;
    std::vector<int> m_vecActors;   // empty: every living actor of the force
    int m_iTarget = 0;
};

// A written action event of a run: the step it was issued at, the sending
// player and the event's binary store buffer.
struct TForcesEvent
{
    int m_iStep = 0;
    int m_iPlayer = 0;
    std::vector<uint8_t> m_vecBytes;
};

// The forces: faction 1's troopers, then faction 2's brutes (or the
// defenders the options name).
inline constexpr int kForcesSize[3] = {0, 3, 2};

// False with "forces line <n> is malformed" on a line that does not read.
bool ParseForcesOrders(const std::string& strText, std::vector<TForcesOrder>& vecOrders, std::string& strError);

// The recorded events as lines "<step> <player> <bytes in hex>", and back:
// false with "forces event line <n> is malformed" on a line that does not
// read (steps from 1 and not decreasing, player 1 or 2, 1 to 65536 bytes).
std::string FormatForcesEvents(const std::vector<TForcesEvent>& vecEvents);
bool ParseForcesEvents(const std::string& strText, std::vector<TForcesEvent>& vecEvents, std::string& strError);

// The step's checksum over the actors in order (handle, hull, position and
// experience of each, FNV-1a over their bytes).
uint64_t ForcesChecksum(const std::vector<Actor*>& vecActors);

// Whole steps of 50 ms that are due after a frame: the game time grows by
// the frame's length times the game speed.
class ForcesStepClock
{
public:
    ForcesStepClock(TSimOptions::EFrames eFrames, float fSpeed, uint32_t uSeed)
        : m_eFrames(eFrames), m_fSpeed(fSpeed), m_uDraw(uSeed)
    {
    }
    // The number of the last step due after the next frame.
    int NextFrame();

private:
    TSimOptions::EFrames m_eFrames;
    float m_fSpeed;
    uint32_t m_uDraw;
    long long m_iGame = 0;
};

struct TForcesOptions
{
    std::string m_strOrders;   // the order text
    std::string m_strData;     // the folder mounted as the game's data/
    TSimOptions::EFrames m_eFrames = TSimOptions::FRAMES_50MS;
    float m_fSpeed = 1.0f;
    uint32_t m_uSeed = 113;
    int m_iSteps = 2000;
    // With m_bReplay the events of m_strEvents (FormatForcesEvents' text) go
    // into the queue at their steps, by their players, instead of the orders.
    bool m_bReplay = false;
    std::string m_strEvents;
    // The unit faction 2's force is made of.
    std::string m_strDefender = "Brute";
    // With m_bLoadedData the run uses the database and files already loaded
    // (an application's) instead of mounting m_strData.
    bool m_bLoadedData = false;
    // Steps run on after one force is gone (the dead play their ends).
    int m_iStepsAfterEnd = 0;
    // Called after every step with its number, the map and the actors in
    // force order; an offscreen run draws the frame there.
    std::function<void(int, CMap&, const std::vector<Actor*>&)> m_fnAfterStep;
};

struct TForcesResult
{
    bool m_bOk = false;
    std::string m_strError;
    std::vector<uint64_t> m_vecSteps;   // the checksum of every step, from step 1
    int m_aiAlive[3] = {};              // living actors per faction at the end
    int m_iWinner = 0;                  // the faction left standing; 0 for none
    int m_iEvents = 0;                  // the written events that were run
    std::vector<TForcesEvent> m_vecRecorded;   // every event the queue took
};

TForcesResult RunForces(const TForcesOptions& kOptions);
// The run of the command line's options: reads the order file; -data
// defaults to the data folder three folders above the file's. "-record
// FILE" writes the recorded events to FILE; "--replay FILE" replays the
// events FILE holds instead of issuing the orders.
TForcesResult RunForcesFromOptions(const TSimOptions& kOptions);
// "step <n> <checksum>" per step, then "alive <f1> <f2>" and "winner <f>".
std::string FormatForcesResult(const TForcesResult& kResult);
