/*
 * Keeps two trees of sound folders, one for sounds and one for speech, whose nodes are made as
 * paths are looked up. A new node scans its folder for weighted files and reads its sound.ini.
 * Find walks a path down to a node, whose CanPlay, PickFile, distances and volume then govern the
 * sound. AddPlaying counts on the node and its ancestors, so a parent's limits cover everything
 * below it. The nodes last until DestroyRoots deletes both trees.
 */
#include "Src/Common/Audio/SoundDir.h"

#include <cstring>

#include "Src/Common/Audio/SoundDirHost.h"
#include "library/foundation/CQFiles.h"
#include "library/foundation/CQIni.h"
#include "library/foundation/CQRandom.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQVariant.h"
#include "library/shell/audio/CAudioSource.h"
#include "library/shell/audio/NiAudioSource.h"

namespace SoundDirLocal
{
// Made by GetRoot on first use and set back to null by DestroyRoots, so a later look-up builds
// them again.
CSoundDir* s_pSoundsRoot = nullptr;
CSoundDir* s_pSpeechRoot = nullptr;
bool s_bExitRegistered = false;

// Deletes the roots when the application destroys its exit objects.
class CSoundDirRoots : public CQObject
{
public:
    ~CSoundDirRoots() override
    {
        CSoundDir::DestroyRoots();
        // Lets a root made after this point register a new exit object.
        s_bExitRegistered = false;
    }
};

CSoundDir* GetRoot(bool bSpeech)
{
    CSoundDir*& rpRoot = bSpeech ? s_pSpeechRoot : s_pSoundsRoot;
    if (!rpRoot)
    {
        rpRoot = new CSoundDir(bSpeech ? "speech" : "sounds", nullptr);
        if (rpRoot && !s_bExitRegistered)
        {
            // One exit object serves both roots, so it is registered with whichever is made first.
            RegisterExitObject(new CSoundDirRoots);
            s_bExitRegistered = true;
        }
    }
    return rpRoot;
}

// The result lets ReadRules tell a missing key from a given one.
bool ReadFloatKey(CQVarObject& section, const char* pszKey, float& rfValue)
{
    const CQVariant* pValue = section.FindVar(CQSID(pszKey, true));
    return pValue && pValue->GetFloat(&rfValue);
}

void ReadIntKey(CQVarObject& section, const char* pszKey, int32_t& riValue)
{
    // Read through a local, so a missing key leaves the caller's default as it was.
    int iValue = 0;
    if (section.GetInt(CQSID(pszKey, true), iValue))
        riValue = iValue;
}

bool IsSoundFileName(const char* pszName)
{
    const CQString extension = PathGetExtension(pszName);
    return extension.Equals(".wav") || extension.Equals(".ogg");
}

// Lower case, '/' separators.
CQString NormalisedPath(const char* pszPath)
{
    CQString path(pszPath);
    if (path.IsEmpty())
        return path;
    // Folder names are compared in lower case, so "DATA\Sounds\UI" and "data/sounds/ui" reach the
    // same node.
    path.MakeLower();
    for (char* p = const_cast<char*>(path.GetText()); *p; ++p)
        if (*p == '\\')
            *p = '/';
    return path;
}
} // namespace SoundDirLocal

// ---------------------------------------------------------------- nodes

CSoundDir::CSoundDir() = default;

// Name and parent must be set before the body runs, because ScanFolder and ReadRules both build
// their path from them.
CSoundDir::CSoundDir(const char* pszName, CSoundDir* pParent) : m_strName(pszName ? pszName : ""), m_pParent(pParent)
{
    ScanFolder();
    ReadRules();
}

// A node owns its children but not its parent, so deleting a root frees its whole tree.
CSoundDir::~CSoundDir()
{
    for (CSoundDir* pChild : m_Children)
        delete pChild;
}

void CSoundDir::ScanFolder()
{
    if (!g_Files)
        return;
    CQString pattern = GetPath();
    pattern.Append("/*");
    CQFileFind* pFind = g_Files->FindFirst(pattern.GetText());
    if (!pFind)
        return;
    while (pFind->Next())
    {
        // Subfolders are not followed here; GetChild makes a node for one when a path asks for it.
        if (pFind->GetAttributes() & QFILE_ATTRIBUTE_DIRECTORY)
            continue;
        const char* pszName = pFind->GetName();
        if (!SoundDirLocal::IsSoundFileName(pszName))
            continue;
        const int32_t iWeight = WeightOfFileName(pszName);
        m_Files.push_back(TFileEntry{iWeight, CQString(pszName)});
        // The total saturates rather than wrap: huge weights from file names
        // must not make it negative.
        const int64_t iTotal = static_cast<int64_t>(m_iTotalWeight) + iWeight;
        m_iTotalWeight = iTotal > INT32_MAX ? INT32_MAX : static_cast<int32_t>(iTotal);
    }
    delete pFind;
}

void CSoundDir::ReadRules()
{
    if (!g_Files)
        return;
    CQString iniPath = GetPath();
    iniPath.Append("/sound.ini");
    CQVarObjectPtr spIni(CQIni::CreateFromFile(iniPath.GetText(), false));
    CQVarObjectPtr spSection = spIni ? spIni->GetChild(CQSID("sound", true), false) : CQVarObjectPtr();
    if (!spSection)
        return;
    SoundDirLocal::ReadFloatKey(*spSection, "min_dist", m_fMinDist);
    // Needs min_dist read first: a min_dist of 5 alone gives a maximum of 10. If the product is 0,
    // GetMaxDist turns to the parent.
    if (!SoundDirLocal::ReadFloatKey(*spSection, "max_dist", m_fMaxDist))
        m_fMaxDist = 2.0f * m_fMinDist;
    SoundDirLocal::ReadIntKey(*spSection, "max_sounds", m_iMaxSounds);
    SoundDirLocal::ReadIntKey(*spSection, "min_interval", m_iMinInterval);
    SoundDirLocal::ReadIntKey(*spSection, "volume", m_iVolume);
    int32_t iLoop = static_cast<int32_t>(m_bLoop);
    SoundDirLocal::ReadIntKey(*spSection, "loop", iLoop);
    m_bLoop = iLoop != 0;
    SoundDirLocal::ReadIntKey(*spSection, "chance_to_play", m_iChanceToPlay);
    int32_t iCached = 1;
    SoundDirLocal::ReadIntKey(*spSection, "cached", iCached);
    // Only an explicit 0 changes the flag; a missing key or another number leaves the default.
    if (iCached == 0)
        m_bCached = 0;
}

// The digits after a leading '#' are the weight: "#25_step.ogg" weighs 25, "step.ogg" 100, and
// "#step.ogg" 0, which is never drawn.
int32_t CSoundDir::WeightOfFileName(const char* pszName)
{
    if (!pszName || pszName[0] != '#')
        return 100;
    int64_t iWeight = 0;
    for (const char* p = pszName + 1; *p >= '0' && *p <= '9'; ++p)
    {
        iWeight = iWeight * 10 + (*p - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the number
        // is.
        if (iWeight > INT32_MAX)
            return INT32_MAX;
    }
    return static_cast<int32_t>(iWeight);
}

CQRandom& CSoundDir::GetRandom()
{
    // One generator for all nodes, made on first use; Find seeds it, CanPlay and PickFile draw
    // from it.
    static CQMTRandom s_Random;
    return s_Random;
}

void CSoundDir::DestroyRoots()
{
    delete SoundDirLocal::s_pSoundsRoot;
    SoundDirLocal::s_pSoundsRoot = nullptr;
    delete SoundDirLocal::s_pSpeechRoot;
    SoundDirLocal::s_pSpeechRoot = nullptr;
}

// ---------------------------------------------------------------- look-up

CSoundDir* CSoundDir::Find(const char* pszPath)
{
    CQStringVector parts;
    SoundDirLocal::NormalisedPath(pszPath).Split('/', &parts);
    // Only paths under data/speech and data/sounds have a tree; others give null.
    if (parts.size() < 2 || !parts[0].Equals("data"))
        return nullptr;
    const bool bSpeech = parts[1].Equals("speech");
    if (!bSpeech && !parts[1].Equals("sounds"))
        return nullptr;

    if (bSpeech)
    {
        CQStringVector langParts;
        CQString lang = CSoundDirHost::GetCurrent().GetLang();
        if (!lang.IsEmpty())
        {
            lang.MakeLower();
            lang.Split('-', &langParts);
            // The language goes in right after "speech", split at hyphens: with "en-US",
            // data/speech/hero is walked as en, us, hero.
            parts.insert(parts.begin() + 2, langParts.begin(), langParts.end());
        }
    }

    CSoundDir* pDir = SoundDirLocal::GetRoot(bSpeech);
    if (!pDir)
        return nullptr;
    GetRandom().Seed(CSoundDirHost::GetCurrent().GetTickCount());
    for (size_t i = 2; i < parts.size() && pDir; ++i)
    {
        const CQString& part = parts[i];
        if (part.IsEmpty())
            continue;
        // A part with a dot is taken for the file name and ends the walk, so a folder with a dot
        // in its name cannot be reached.
        if (part.Find('.') >= 0)
            break;
        pDir = pDir->GetChild(part.GetText());
    }
    return pDir;
}

// A child is made even when no such folder is on disk; it then simply holds no files. Since nodes
// are kept, a folder is scanned once and files added later go unnoticed.
CSoundDir* CSoundDir::GetChild(const char* pszName)
{
    for (CSoundDir* pChild : m_Children)
        if (pChild->m_strName.Equals(pszName))
            return pChild;
    CSoundDir* pChild = new CSoundDir(pszName, this);
    if (pChild)
        m_Children.push_back(pChild);
    return pChild;
}

// Built from the root down on each call: "step" under "ui" under the sounds root gives
// data/sounds/ui/step.
CQString CSoundDir::GetPath() const
{
    CQString path;
    if (m_pParent)
    {
        path = m_pParent->GetPath();
        path.Append("/");
    }
    else
        path = "data/";
    path.AppendString(m_strName);
    return path;
}

CQString CSoundDir::PickFile()
{
    // Also keeps the modulo below from dividing by zero.
    if (m_iTotalWeight <= 0)
        return CQString("");
    const uint32_t uDraw = m_iTotalWeight == 1 ? 0 : GetRandom().Next() % static_cast<uint32_t>(m_iTotalWeight);
    int64_t iSum = 0;
    for (const TFileEntry& entry : m_Files)
    {
        // Weights 100 and 25 make a total of 125: draws 0 to 99 take the first file, 100 to 124
        // the second. A weight of 0 adds nothing to the sum, so that file is never reached. The
        // sum has 64 bits because the weights together may exceed the saturated total.
        iSum += entry.m_iWeight;
        if (static_cast<int64_t>(uDraw) < iSum)
        {
            CQString path = GetPath();
            path.Append("/");
            path.AppendString(entry.m_strName);
            return path;
        }
    }
    return CQString("");
}

float CSoundDir::GetMinDist() const
{
    const CSoundDir* pDir = this;
    // Zero stands for "not set", so the nearest ancestor with a value decides; a zero at the root
    // is returned as it is.
    while (pDir->m_fMinDist == 0.0f && pDir->m_pParent)
        pDir = pDir->m_pParent;
    return pDir->m_fMinDist;
}

float CSoundDir::GetMaxDist() const
{
    const CSoundDir* pDir = this;
    while (pDir->m_fMaxDist == 0.0f && pDir->m_pParent)
        pDir = pDir->m_pParent;
    return pDir->m_fMaxDist;
}

// ---------------------------------------------------------------- playing

bool CSoundDir::CanPlay()
{
    // The draw is 0 to 99, so a chance of 30 passes for 0 to 29. At 100 or more no draw is made,
    // and at 0 or less none passes.
    if (m_iChanceToPlay < 100)
    {
        const int64_t iDraw = GetRandom().Next() % 100u;
        if (iDraw >= m_iChanceToPlay)
            return false;
    }
    // Each ancestor applies its own rules and makes its own draw, so 50 here and 50 in the parent
    // let about one in four through.
    if (m_pParent && !m_pParent->CanPlay())
        return false;
    // A negative limit means no limit, while 0 silences the folder and everything below it.
    if (m_iMaxSounds >= 0 && m_iPlaying >= m_iMaxSounds)
        return false;
    if (m_iMinInterval > 0)
    {
        const double dSince = static_cast<double>(CSoundDirHost::GetCurrent().GetTime()) - m_fLastStart;
        // The interval is in milliseconds and the host's time in seconds: 250 asks for 0.25
        // seconds.
        if (dSince < m_iMinInterval / 1000.0)
            return false;
    }
    return true;
}

void CSoundDir::AddPlaying(int32_t iDelta)
{
    const float fNow = CSoundDirHost::GetCurrent().GetTime();
    // Climbs to the root so that the limits CanPlay tests in each ancestor include the sounds of
    // its subfolders. Each start needs exactly one matching -1, or the counts drift.
    for (CSoundDir* pDir = this; pDir; pDir = pDir->m_pParent)
    {
        pDir->m_iPlaying += iDelta;
        pDir->m_fLastStart = fNow;
    }
}

int32_t CSoundDir::GetVolume() const
{
    // Without settings the folder's own volume stands; a folder at 50 with "audiovolume" 80 gives
    // 40.
    int iAudioVolume = 100;
    if (CQVarObject* pSettings = CSoundDirHost::GetCurrent().GetSettings())
        iAudioVolume = pSettings->GetIntDefault(CQSID("audiovolume", true), 100);
    // In 64 bits: a large volume from a file times the setting must not wrap.
    int64_t iVolume = static_cast<int64_t>(m_iVolume) * iAudioVolume / 100;
    if (iVolume > INT32_MAX)
        iVolume = INT32_MAX;
    if (iVolume < INT32_MIN)
        iVolume = INT32_MIN;
    return static_cast<int32_t>(iVolume);
}

bool CSoundDir::OnEvent(CQEvent* pEvent)
{
    // Matched by the address of the id or by its value. The value counts only when SoundStopped is
    // not zero, since otherwise any event with a zero id would match.
    const bool bStopped = pEvent && (pEvent->m_pId == &CAudioSource::SoundStopped ||
                                     (CAudioSource::SoundStopped != 0 && pEvent->GetId() == CAudioSource::SoundStopped));
    if (!bStopped)
        return true;
    AddPlaying(-1);
    const CAudioSource::CEvent* pStopped = dynamic_cast<const CAudioSource::CEvent*>(pEvent);
    // The count above drops for each stop event, but the host is told only when the event carries
    // a source that is no longer playing.
    if (pStopped && pStopped->m_pkSource && pStopped->m_pkSource->GetStatus() != NiAudioSource::STATUS_PLAYING)
        CSoundDirHost::GetCurrent().OnObjectSoundStopped(pStopped->m_pkSource);
    return true;
}

QCLASS_REGISTER(CSoundDir, CQEventHandler)
