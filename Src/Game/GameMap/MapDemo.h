#pragma once
// The demo recording of a game: an ini file that the event queue writes the
// game's events into, headed by what a replay needs to rebuild the map: its
// file, the map's random seed and, for a random map, the template, size and
// player count. The file is saved through a temporary file renamed over it.
#include <cstdint>

#include "library/foundation/CQString.h"

class CMapEventQueue;
class CQIni;
class CQVarObject;

struct TDemoHeader
{
    CQString m_strMapFile;
    bool m_bHasSeed = false;
    uint32_t m_uSeed = 0;
    bool m_bRandomMap = false;
    CQString m_strTemplate;
    int32_t m_iSize = 0;
    int32_t m_iPlayers = 0;
};

inline constexpr const char* DEMO_FILE_PATH = "LOCAL/Capture/Demo.exd";

// Creates the recording (auto-saved), writes the header and hands it to the
// queue as its recorder. The caller holds the returned ini (counted) and
// keeps it for as long as the queue records.
CQIni* OpenDemo(CMapEventQueue& kQueue, const TDemoHeader& kHeader, const char* pszPath = DEMO_FILE_PATH);

// The header of a recording; a recording without seed or random-map keys
// leaves those fields unset. False when "map_file" is missing.
bool ReadDemoHeader(CQVarObject& kDemo, TDemoHeader& rkHeader);
