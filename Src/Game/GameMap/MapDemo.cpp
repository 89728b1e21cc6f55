/*
 * Writes and reads the header that lets a replay rebuild its map. OpenDemo creates the ini, fills
 * in the header and then attaches it to the event queue; ReadDemoHeader takes the same keys back.
 * Seed and random-map keys are written only when their flags are set, and reading derives the
 * flags from the keys found.
 */
#include "Src/Game/GameMap/MapDemo.h"

#include "Src/Game/GameMap/CMapEventQueue.h"
#include <cstring>
#include <string>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"

namespace
{
const CQSID& KeyMapFile()
{
    static const CQSID s_sid("map_file", true);
    return s_sid;
}
} // namespace

CQIni* OpenDemo(CMapEventQueue& kQueue, const TDemoHeader& kHeader, const char* pszPath)
{
    // The recording's folder ("LOCAL/Capture") may not exist yet.
    CQString strFolder(pszPath);
    const char* pszText = strFolder.GetText();
    // For "LOCAL/Capture/Demo.exd" this makes "LOCAL/Capture"; a path without a slash needs no
    // folder.
    if (const char* pszSlash = pszText ? std::strrchr(pszText, '/') : nullptr)
        if (g_Files)
            g_Files->MakeDir(std::string(pszText, static_cast<size_t>(pszSlash - pszText)).c_str());
    CQIni* pIni = CQIni::Create(pszPath);
    // This reference belongs to the caller, who has to release it.
    pIni->AddRef();
    pIni->SetVar(KeyMapFile(), str(kHeader.m_strMapFile));
    if (kHeader.m_bHasSeed)
        pIni->SetInt(CQSID("seed", true), static_cast<int>(kHeader.m_uSeed));
    if (kHeader.m_bRandomMap)
    {
        pIni->SetVar(CQSID("template", true), str(kHeader.m_strTemplate));
        pIni->SetInt(CQSID("size", true), kHeader.m_iSize);
        pIni->SetInt(CQSID("players", true), kHeader.m_iPlayers);
    }
    kQueue.SetRecorder(pIni);
    return pIni;
}

bool ReadDemoHeader(CQVarObject& kDemo, TDemoHeader& rkHeader)
{
    rkHeader = TDemoHeader();
    if (!kDemo.GetStr(rkHeader.m_strMapFile, KeyMapFile()))
        return false;
    int iSeed = 0;
    if (kDemo.GetInt(CQSID("seed", true), iSeed))
    {
        // The seed was stored as a signed int, so 4294967295 is read as -1 and cast back
        // unchanged.
        rkHeader.m_bHasSeed = true;
        rkHeader.m_uSeed = static_cast<uint32_t>(iSeed);
    }
    int iSize = 0, iPlayers = 0;
    // All three keys must be present; a template without size or players is cleared again below.
    if (kDemo.GetStr(rkHeader.m_strTemplate, CQSID("template", true)) && kDemo.GetInt(CQSID("size", true), iSize) &&
        kDemo.GetInt(CQSID("players", true), iPlayers))
    {
        rkHeader.m_bRandomMap = true;
        rkHeader.m_iSize = iSize;
        rkHeader.m_iPlayers = iPlayers;
    }
    else
        rkHeader.m_strTemplate = CQString("");
    return true;
}
