#pragma once
// CSoundDir: the tree of sound folders below "data/sounds" and "data/speech".
// Each node scans its folder once on creation (its ".wav" and ".ogg" files
// with their weights, and the rules of its "sound.ini"), counts the sounds
// playing from it and below, and decides whether another may start. Every
// sound the game plays is looked up here first.
//
// Distances are in units of 100 world units. Picks and chances draw from the
// tree's own generator, seeded from the tick count on every Find: they are
// presentation and never touch the map's generator.
#include <cstdint>
#include <vector>

#include "library/foundation/CQAllocator.h"
#include "library/foundation/CQEvent.h"
#include "library/foundation/CQString.h"

class CQRandom;

class CSoundDir : public CQEventHandler
{
    QCLASS_DECLARE(CSoundDir)

public:
    struct TFileEntry
    {
        int32_t m_iWeight;
        CQString m_strName;   // as found in the folder
    };
    using TFileList = std::vector<TFileEntry, CQSTLAllocator<TFileEntry>>;
    using TChildList = std::vector<CSoundDir*, CQSTLAllocator<CSoundDir*>>;

    // A node with the defaults and no folder behind it (the class factory's).
    CSoundDir();
    // Stores name and parent, then scans the folder of GetPath.
    CSoundDir(const char* pszName, CSoundDir* pParent);
    // Deletes the subtree.
    ~CSoundDir() override;
    CSoundDir(const CSoundDir&) = delete;
    CSoundDir& operator=(const CSoundDir&) = delete;

    // "CAudioSource::SoundStopped": one sound fewer playing here and above;
    // a source that is not playing any more goes to the current map. True.
    bool OnEvent(CQEvent* pEvent) override;

    // The folder of a sound path ("data/sounds/...", "data/speech/..."; any
    // case, '\\' or '/'): a path ending in a file name gives the folder that
    // holds it. Null for other paths. Speech paths go through the language's
    // folders ("en-gb" adds "en/gb" after "speech").
    static CSoundDir* Find(const char* pszPath);
    // The child of that name, made (and its folder scanned) when missing.
    CSoundDir* GetChild(const char* pszName);
    // "data/<name>" for a root, else the parent's path, '/' and the name.
    CQString GetPath() const;
    // The full path of a file drawn by weight; empty without files or when
    // every weight is 0.
    CQString PickFile();
    // The own value, else the nearest ancestor's that is not 0.
    float GetMinDist() const;
    float GetMaxDist() const;
    // Chance, every ancestor's whole test, max_sounds, min_interval.
    bool CanPlay();
    // Changes the playing count here and in every ancestor and stamps their
    // last start with the application time.
    void AddPlaying(int32_t iDelta);
    // volume x the user's "audiovolume" (default 100) / 100.
    int32_t GetVolume() const;

    const CQString& GetName() const { return m_strName; }
    CSoundDir* GetParent() const { return m_pParent; }
    const TChildList& GetChildren() const { return m_Children; }
    const TFileList& GetFiles() const { return m_Files; }
    int32_t GetTotalWeight() const { return m_iTotalWeight; }
    int32_t GetMaxSounds() const { return m_iMaxSounds; }
    int32_t GetMinInterval() const { return m_iMinInterval; }
    int32_t GetChanceToPlay() const { return m_iChanceToPlay; }
    int32_t GetPlaying() const { return m_iPlaying; }
    float GetLastStart() const { return m_fLastStart; }
    float GetOwnMinDist() const { return m_fMinDist; }
    float GetOwnMaxDist() const { return m_fMaxDist; }
    bool IsLooped() const { return m_bLoop != 0; }
    bool IsCached() const { return m_bCached != 0; }

    // The weight a file name gives: the digits after a leading '#' (none give
    // 0; more than fit give the largest weight), else 100.
    static int32_t WeightOfFileName(const char* pszName);
    // The tree's generator.
    static CQRandom& GetRandom();
    // Deletes both roots and their subtrees (at program end; tests start
    // again from disk with it).
    static void DestroyRoots();

private:
    void ScanFolder();
    void ReadRules();

    float m_fMinDist = 0.0f;       // 0: the parent's applies
    float m_fMaxDist = 0.0f;       // 0: the parent's applies
    int32_t m_iMaxSounds = -1;     // -1: no limit
    int32_t m_iMinInterval = -1;   // milliseconds, -1: none
    int32_t m_iVolume = 100;       // percent
    uint32_t m_bLoop = 0;
    int32_t m_iPlaying = 0;
    int32_t m_iTotalWeight = 0;
    int32_t m_iChanceToPlay = 100; // percent
    uint32_t m_bCached = 1;
    float m_fLastStart = -100.0f;  // application seconds
    CQString m_strName;
    CSoundDir* m_pParent = nullptr;
    TChildList m_Children;         // owned
    TFileList m_Files;
};
