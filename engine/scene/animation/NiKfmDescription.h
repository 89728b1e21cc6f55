#pragma once
// The in-memory form of an animation description (.kfm) file: which scene
// file holds an actor's model, which animation files hold its sequences under
// which ids, how to move between sequences (type, duration, text-key pairs,
// intermediate sequences) and groups of layered sequences. Read from the text
// or the binary form; never written.
#include <cstddef>
#include <cstdint>

#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"

class NiStreamReader;

class NiKfmDescription : public NiRefObject
{
public:
    enum TransitionType : uint32_t
    {
        BLEND = 0,
        MORPH = 1,
        CROSSFADE = 2,
        CHAIN = 3,
        DEFAULT_SYNC = 4,
        DEFAULT_NONSYNC = 5,
    };
    // Result codes of the add operations and of ReadFile.
    enum : uint32_t
    {
        KFM_OK = 0,
        KFM_NO_SEQUENCE = 2,
        KFM_NO_TRANSITION = 3,
        KFM_WRONG_TYPE = 4,
        KFM_NO_TEXT = 6,
        KFM_CHAIN_TOO_LONG = 10,
        KFM_NO_GROUP = 11,
        KFM_CANNOT_OPEN = 13,
        KFM_SYNTAX = 14,
        KFM_BAD_VERSION = 15,
    };
    static constexpr float CHAIN_UNTIL_END = -1.0f;
    static constexpr uint32_t MAX_CHAIN_ENTRIES = 1000;
    static constexpr uint32_t SYNC_NONE = (uint32_t)-2;

    // The first-line texts of the two header kinds.
    static const char* const HEADER_TEXT;
    static const char* const OLD_HEADER_TEXT;

    struct TextKeyPair
    {
        char* m_pcSourceKey = nullptr;  // owned, may be absent
        char* m_pcDestKey = nullptr;    // owned, may be absent
    };
    struct ChainStep
    {
        uint32_t m_uiSequenceID = 0;
        float m_fDuration = CHAIN_UNTIL_END;    // -1: until the step's "end" key
    };

    class KfmTransition
    {
    public:
        KfmTransition(NiKfmDescription* pkOwner, uint32_t uiSource, uint32_t uiDest, uint32_t eType, float fDuration);
        ~KfmTransition();
        KfmTransition(const KfmTransition&) = delete;
        KfmTransition& operator=(const KfmTransition&) = delete;

        uint32_t GetType() const { return m_eType; }
        // Types 4 and 5 resolve to the owner's defaults.
        uint32_t GetResolvedType() const;
        float GetResolvedDuration() const;
        void AddTextKeyPair(const char* pcSource, const char* pcDest);
        void ClearTextKeyPairs();

        uint32_t m_uiSourceID;
        uint32_t m_uiDestID;
        uint32_t m_eType;
        float m_fDuration;
        PtrArray<TextKeyPair> m_kTextKeyPairs;
        PtrArray<ChainStep> m_kChainSteps;
        NiKfmDescription* m_pkOwner;    // not held
    };

    struct KfmLayer
    {
        uint32_t m_uiSequenceID = 0;
        uint32_t m_uiLayer = 0;
        float m_fWeight = 1.0f;
        float m_fEaseIn = 0.0f;
        float m_fEaseOut = 0.0f;
        uint32_t m_uiSynchronizeID = SYNC_NONE;
    };

    class KfmSequence
    {
    public:
        KfmSequence(uint32_t uiID, const char* pcName, const char* pcFile, uint32_t uiIndex);
        ~KfmSequence();
        KfmSequence(const KfmSequence&) = delete;
        KfmSequence& operator=(const KfmSequence&) = delete;

        // Replaces (and frees) an existing transition to the same destination.
        void SetTransition(uint32_t uiDest, KfmTransition* pkTransition);

        uint32_t m_uiID;
        char* m_pcName;
        char* m_pcFilePath;
        uint32_t m_uiAnimIndex;
        PtrMap<uint32_t, KfmTransition*> m_kTransitions{37};
    };

    class KfmLayerGroup
    {
    public:
        KfmLayerGroup(uint32_t uiID, const char* pcName);
        ~KfmLayerGroup();
        KfmLayerGroup(const KfmLayerGroup&) = delete;
        KfmLayerGroup& operator=(const KfmLayerGroup&) = delete;

        uint32_t m_uiID;
        char* m_pcName;
        PtrArray<KfmLayer> m_kLayers;
    };

    NiKfmDescription();
    ~NiKfmDescription();

    // 0, or 13 (cannot open or read), 14 (syntax, or a version marked
    // neither text nor binary) or 15 (unknown header or version).
    uint32_t ReadFile(const char* pcPath);
    // The same over a file's bytes in memory; the base folder is not changed.
    uint32_t ReadFromMemory(const void* pvData, size_t uSize);

    uint32_t AddSequence(uint32_t uiID, const char* pcName, const char* pcFile, uint32_t uiIndex);
    uint32_t AddTransition(uint32_t uiSource, uint32_t uiDest, uint32_t eType, float fDuration);
    uint32_t AddTextKeyPair(uint32_t uiSource, uint32_t uiDest, const char* pcSourceKey, const char* pcDestKey);
    uint32_t AddChainStep(uint32_t uiSource, uint32_t uiDest, uint32_t uiStep, float fDuration);
    void MakeChain(KfmTransition* pkTransition);
    uint32_t AddLayerGroup(uint32_t uiID, const char* pcName);
    uint32_t AddLayer(uint32_t uiGroup, uint32_t uiSequence, uint32_t uiLayer, float fWeight, float fEaseIn,
                      float fEaseOut);

    KfmSequence* GetSequence(uint32_t uiID) const;
    KfmTransition* GetTransition(uint32_t uiSource, uint32_t uiDest) const;
    // 2 without the source sequence; else 0, bExists telling whether there
    // is a transition.
    uint32_t HasTransition(uint32_t uiSource, uint32_t uiDest, bool& bExists) const;
    // Every sequence id in map order, in a new array the caller frees with
    // NiContainerFree; the count is returned.
    uint32_t GetSequenceIDs(uint32_t*& puiIDs) const;
    KfmLayerGroup* GetLayerGroup(uint32_t uiID) const;

    // Absolute paths (a drive colon or two leading backslashes) as they are;
    // others joined to the base folder; null without a base folder.
    const char* GetFullModelPath();
    const char* GetFullKFPath(uint32_t uiID);
    // The base folder followed by the path, each leading parent step taking
    // the base's last folder off; kept until the next call.
    const char* JoinPath(const char* pcRelative);

    const char* GetBasePath() const { return m_pcBasePath; }
    void SetBasePath(const char* pcPath);
    const char* GetModelPath() const { return m_pcModelPath; }
    void SetModelPath(const char* pcPath);
    const char* GetModelRoot() const { return m_pcModelRoot; }
    void SetModelRoot(const char* pcName);

    uint32_t m_eDefaultSyncType = MORPH;
    uint32_t m_eDefaultNonSyncType = CROSSFADE;
    float m_fDefaultSyncDuration = 0.1f;
    float m_fDefaultNonSyncDuration = 0.1f;

    // Used by the readers.
    void SetSequence(KfmSequence* pkSequence);
    void SetLayerGroup(KfmLayerGroup* pkGroup);
    void AdjustChainSteps();

private:
    const char* ResolvePath(const char* pcPath);
    // Counts the entries of the chain fully expanded; stops past the limit.
    void CountChainEntries(const KfmTransition* pkTransition, uint32_t uiDepth, uint32_t& uiEntries) const;

    char* m_pcBasePath = nullptr;
    char* m_pcFullPathBuffer = nullptr;
    char* m_pcModelPath = nullptr;
    char* m_pcModelRoot = nullptr;
    PtrMap<uint32_t, KfmSequence*> m_kSequencesByID{37};
    PtrMap<uint32_t, KfmLayerGroup*> m_kLayerGroups{37};
};

using NiKfmDescriptionPtr = RefPtr<NiKfmDescription>;

// The two bodies after the first line; each returns a ReadFile code.
uint32_t ReadKfmText(NiKfmDescription& kDescription, NiStreamReader& kReader, uint32_t uiVersion, bool bOldKind);
uint32_t ReadKfmBinary(NiKfmDescription& kDescription, NiStreamReader& kReader, uint32_t uiVersion);
