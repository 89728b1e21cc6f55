/*
 * Builds animation test input entirely in memory. A KfmSpec tree is filled in by a test and turned
 * into bytes by KfmTextFile (through BytesOf) or by KfmBinaryFile, while ClipFile and ModelFile
 * produce matching scene files around the bone "Bip01". The resulting bytes go into a MemoryFiles
 * object, which answers the engine's file hook for as long as it lives. The two description
 * writers do not carry the same fields, so a value set in the spec may reach only one of the
 * forms.
 */
#pragma once
// Pieces of the character animation tests: a writer of animation
// descriptions in the text and the binary form, files served from memory
// through the file hook, and a small character written with the scene
// writer (a root over one bone) with clips of text keys.
#include <cfloat>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/scene/NiSystem.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "tests/scene/AnimTestSupport.h"
#include "tests/scene/NiSceneRecords.h"
#include "tests/scene/TestAVObjects.h"

// ---------------------------------------------------------------------------
// A description to write. A text is absent when its flag says so.
struct KfmText
{
    KfmText() = default;
    // Not explicit, so a string literal or a null pointer can be assigned straight to a text
    // field. Null gives an absent text, while "" gives a present but empty one.
    KfmText(const char* pc) : m_bPresent(pc != nullptr), m_kText(pc ? pc : "") {}
    bool m_bPresent = false;
    std::string m_kText;
};

struct KfmTransitionSpec
{
    uint32_t m_uiDest = 0;
    // In the text form 1 is written as MORPH and every other value as BLEND; the binary form
    // stores the number itself.
    uint32_t m_eType = 0;
    float m_fDuration = 0.0f;
    std::vector<std::pair<KfmText, KfmText>> m_kPairs;
    // Sequence ID and a float for each intermediate step. The float reaches the binary form only.
    std::vector<std::pair<uint32_t, float>> m_kSteps;
};

struct KfmSequenceSpec
{
    uint32_t m_uiID = 0;
    KfmText m_kName;
    KfmText m_kFile;
    uint32_t m_uiIndex = 0;
    std::vector<KfmTransitionSpec> m_kTransitions;
};

struct KfmLayerSpec
{
    uint32_t m_uiSequence = 0;
    uint32_t m_uiLayer = 0;
    // The text form writes just the sequence and layer numbers of a layer, so these floats and
    // m_uiSync need the binary form.
    float m_fWeight = 1.0f, m_fEaseIn = 0.0f, m_fEaseOut = 0.0f;
    uint32_t m_uiSync = (uint32_t)-2;
};

struct KfmGroupSpec
{
    uint32_t m_uiID = 0;
    KfmText m_kName;
    std::vector<KfmLayerSpec> m_kLayers;
};

struct KfmSpec
{
    KfmText m_kModelFolder, m_kAnimationFolder;     // written when either is present
    KfmText m_kModel, m_kRoot;
    // The sync types and durations are written only by the binary form, from version 0x01020200
    // on.
    uint32_t m_eSyncType = 1, m_eNonSyncType = 2;
    float m_fSyncDuration = 0.1f, m_fNonSyncDuration = 0.1f;
    std::vector<KfmSequenceSpec> m_kSequences;
    std::vector<KfmGroupSpec> m_kGroups;
};

// The pointer belongs to k's string, so it must be used while k is alive and unchanged. A present
// text "NULL" comes out the same as an absent one.
inline const char* KfmTextOrNull(const KfmText& k)
{
    return k.m_bPresent ? k.m_kText.c_str() : "NULL";
}

// The text form: first line, then one line per record. bOldKind writes the
// older header; bChainsAndPairs writes the intermediate sequences and the
// pair counts (files of the older kind before 2.0 have neither).
inline std::string KfmTextFile(const KfmSpec& k, const char* pcVersion, bool bOldKind = false,
                               bool bChainsAndPairs = true, bool bEndLine = true)
{
    // bOldKind changes this line alone; the record layout is chosen separately through
    // bChainsAndPairs, so a caller must pass a combination that belongs together.
    std::string s = bOldKind ? ";AnImmerse Version " : ";Veldrane KFM File Version ";
    s += pcVersion;
    s += "\n; a comment\n\n";
    if (k.m_kModelFolder.m_bPresent || k.m_kAnimationFolder.m_bPresent)
    {
        s += "DEFAULTPATHS#1\n";
        s += std::string("DEFAULTNIFPATH#") + KfmTextOrNull(k.m_kModelFolder) + "\n";
        s += std::string("DEFAULTKFPATH#") + KfmTextOrNull(k.m_kAnimationFolder) + "\n";
    }
    s += std::string("MODEL#") + KfmTextOrNull(k.m_kModel) + "#" + KfmTextOrNull(k.m_kRoot) + "\n";
    for (const KfmSequenceSpec& q : k.m_kSequences)
    {
        s += "ANIMATION#EVENTCODE " + std::to_string(q.m_uiID) + "#" + KfmTextOrNull(q.m_kName) + "#" +
             KfmTextOrNull(q.m_kFile) + "#INDEX " + std::to_string(q.m_uiIndex) + "\n";
        for (const KfmTransitionSpec& t : q.m_kTransitions)
        {
            char acDuration[32];
            // Nine significant digits are enough for any float to survive the trip through text
            // unchanged.
            std::snprintf(acDuration, sizeof(acDuration), "%.9g", t.m_fDuration);
            s += "\tTRANSITION#EVENTCODE " + std::to_string(t.m_uiDest) + "#TYPE " +
                 (t.m_eType == 1 ? "MORPH" : "BLEND") + "#DURATION " + acDuration;
            // With one step to sequence 3 and one pair a/b, the line ends in "#INTERMEDIATEANIMS
            // 1#3#TEXTKEYPAIRS 1#a#b". The counts are written even when they are 0.
            if (bChainsAndPairs)
            {
                s += "#INTERMEDIATEANIMS " + std::to_string(t.m_kSteps.size());
                for (const auto& kStep : t.m_kSteps)
                {
                    s += '#';
                    s += std::to_string(kStep.first);
                }
                s += "#TEXTKEYPAIRS " + std::to_string(t.m_kPairs.size());
            }
            // The pairs do not depend on bChainsAndPairs. Without the count before them they
            // simply run to the end of the line.
            for (const auto& kPair : t.m_kPairs)
                s += std::string("#") + KfmTextOrNull(kPair.first) + "#" + KfmTextOrNull(kPair.second);
            s += "\n";
        }
    }
    for (const KfmGroupSpec& g : k.m_kGroups)
    {
        s += "LAYERGROUP#GROUPID " + std::to_string(g.m_uiID) + "#" + KfmTextOrNull(g.m_kName) + "#LAYERS " +
             std::to_string(g.m_kLayers.size());
        for (const KfmLayerSpec& l : g.m_kLayers)
        {
            s += '#';
            s += std::to_string(l.m_uiSequence);
            s += '#';
            s += std::to_string(l.m_uiLayer);
        }
        s += "\n";
    }
    // Passing false yields a description that stops after its last record, with no end marker.
    if (bEndLine)
        s += "END_KFM_FILE\n";
    return s;
}

// The binary form of a version "a.b.c" (its header line names it).
class KfmBinaryWriter
{
public:
    // The version is packed one part per byte from the top: 0x01020300 gives "1.2.3b" in the
    // header. The lowest byte is not shown there but still counts in the version comparisons.
    explicit KfmBinaryWriter(uint32_t uiVersion) : m_uiVersion(uiVersion) {}

    void U8(uint8_t uc) { m_kBytes.push_back(uc); }
    void U32(uint32_t ui)
    {
        // Lowest byte first whatever the host's byte order: 0x01020300 is stored as 00 03 02 01.
        for (int i = 0; i < 4; i++)
            m_kBytes.push_back((uint8_t)(ui >> (8 * i)));
    }
    void F32(float f)
    {
        uint32_t ui = 0;
        // Copies the bit pattern, so the float is stored exactly; a cast would convert the value
        // to an integer.
        std::memcpy(&ui, &f, 4);
        U32(ui);
    }
    void Text(const KfmText& k)
    {
        // An absent text is a zero length with no bytes after it, which is also what an empty one
        // produces. Only the text form keeps the two apart.
        if (!k.m_bPresent)
        {
            U32(0);
            return;
        }
        U32((uint32_t)k.m_kText.size());
        m_kBytes.insert(m_kBytes.end(), k.m_kText.begin(), k.m_kText.end());
    }

    std::vector<uint8_t> File(const KfmSpec& k)
    {
        char acLine[64];
        std::snprintf(acLine, sizeof(acLine), ";Veldrane KFM File Version %u.%u.%ub\n", m_uiVersion >> 24,
                      (m_uiVersion >> 16) & 0xFF, (m_uiVersion >> 8) & 0xFF);
        // Replaces whatever an earlier call left in the buffer, so one writer can produce several
        // files. The header ends at its newline; the terminating null is not copied.
        m_kBytes.assign(acLine, acLine + std::strlen(acLine));
        // The folders exist only before 1.2.3. The flag byte is written in those versions even
        // when neither folder is present, and one present folder is enough for both to be written.
        if (m_uiVersion < 0x01020300)
        {
            const bool bFolders = k.m_kModelFolder.m_bPresent || k.m_kAnimationFolder.m_bPresent;
            U8(bFolders ? 1 : 0);
            if (bFolders)
            {
                Text(k.m_kModelFolder);
                Text(k.m_kAnimationFolder);
            }
        }
        Text(k.m_kModel);
        Text(k.m_kRoot);
        if (m_uiVersion >= 0x01020200)
        {
            U32(k.m_eSyncType);
            U32(k.m_eNonSyncType);
            F32(k.m_fSyncDuration);
            F32(k.m_fNonSyncDuration);
        }
        U32((uint32_t)k.m_kSequences.size());
        for (const KfmSequenceSpec& q : k.m_kSequences)
        {
            U32(q.m_uiID);
            Text(q.m_kName);
            Text(q.m_kFile);
            U32(q.m_uiIndex);
            U32((uint32_t)q.m_kTransitions.size());
            for (const KfmTransitionSpec& t : q.m_kTransitions)
            {
                U32(t.m_uiDest);
                U32(t.m_eType);
                // Transitions of types 4 and 5 end after the type. Their duration, pairs and steps
                // are dropped, and not even zero counts are written, so the next record follows
                // directly.
                if (t.m_eType == 4 || t.m_eType == 5)
                    continue;
                F32(t.m_fDuration);
                // Pairs come before steps here, the reverse of the text form.
                U32((uint32_t)t.m_kPairs.size());
                for (const auto& kPair : t.m_kPairs)
                {
                    Text(kPair.first);
                    Text(kPair.second);
                }
                U32((uint32_t)t.m_kSteps.size());
                for (const auto& kStep : t.m_kSteps)
                {
                    U32(kStep.first);
                    F32(kStep.second);
                }
            }
        }
        U32((uint32_t)k.m_kGroups.size());
        for (const KfmGroupSpec& g : k.m_kGroups)
        {
            U32(g.m_uiID);
            Text(g.m_kName);
            U32((uint32_t)g.m_kLayers.size());
            for (const KfmLayerSpec& l : g.m_kLayers)
            {
                U32(l.m_uiSequence);
                U32(l.m_uiLayer);
                F32(l.m_fWeight);
                F32(l.m_fEaseIn);
                F32(l.m_fEaseOut);
                // The layer's sync field starts at 1.2.1, one version before the file-wide sync
                // values above, so a 1.2.1 file has this field without those.
                if (m_uiVersion >= 0x01020100)
                    U32(l.m_uiSync);
            }
        }
        return m_kBytes;
    }

private:
    uint32_t m_uiVersion;
    std::vector<uint8_t> m_kBytes;
};

inline std::vector<uint8_t> KfmBinaryFile(const KfmSpec& k, uint32_t uiVersion)
{
    return KfmBinaryWriter(uiVersion).File(k);
}

inline std::vector<uint8_t> BytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// ---------------------------------------------------------------------------
// Files served from memory through the file hook while an object of this
// class lives; '\' in a path reads as '/'.
class MemoryFiles
{
public:
    // The previous hook is saved in the initializer, before the body replaces it. Let only one
    // object live at a time, since the static Open reaches its files through the single
    // ms_pkActive.
    MemoryFiles() : m_pfnOld(FileOpenHook)
    {
        ms_pkActive = this;
        FileOpenHook = &Open;
    }
    ~MemoryFiles()
    {
        FileOpenHook = m_pfnOld;
        ms_pkActive = nullptr;
    }
    MemoryFiles(const MemoryFiles&) = delete;
    MemoryFiles& operator=(const MemoryFiles&) = delete;

    // Adding a path again replaces its bytes; the open count is kept.
    void Add(const std::string& kPath, std::vector<uint8_t> kBytes) { m_kFiles[Normal(kPath)] = std::move(kBytes); }
    uint32_t OpenCount(const std::string& kPath) const
    {
        // Counts successful opens only; a path that was never added or never opened gives 0.
        auto it = m_kOpens.find(Normal(kPath));
        return it == m_kOpens.end() ? 0 : it->second;
    }

private:
    // Applied on adding, opening and counting alike, so "a\b.kf" and "a/b.kf" are one key. Letter
    // case is left alone and must match.
    static std::string Normal(std::string k)
    {
        for (char& c : k)
        {
            if (c == '\\')
                c = '/';
        }
        return k;
    }
    static SceneBinaryStream* Open(const char* pcPath, int iMode, uint32_t)
    {
        // Only mode 0 is served. Other modes and unknown paths give null and are not passed on to
        // the previous hook.
        if (!ms_pkActive || !pcPath || iMode != 0)
            return nullptr;
        const std::string kPath = Normal(pcPath);
        auto it = ms_pkActive->m_kFiles.find(kPath);
        if (it == ms_pkActive->m_kFiles.end())
            return nullptr;
        ms_pkActive->m_kOpens[kPath]++;
        // The stream is handed to the caller as a raw pointer, and nothing in this class deletes
        // it.
        return new SceneMemoryStream(it->second.data(), (uint32_t)it->second.size());
    }

    SceneFileOpenFn m_pfnOld;
    std::map<std::string, std::vector<uint8_t>> m_kFiles;
    std::map<std::string, uint32_t> m_kOpens;
    static inline MemoryFiles* ms_pkActive = nullptr;
};

// ---------------------------------------------------------------------------
// A clip of the scene writer (10.4.0.1): the sequence (0) moving the bone
// "Bip01" to x = fX (1), its text keys (2) and its name palette (3).
struct ClipSpec
{
    const char* m_pcName = "walk";
    uint32_t m_eCycle = NiControllerSequence::LOOP;
    float m_fBegin = 0.0f;
    float m_fEnd = 1.0f;
    float m_fX = 1.0f;
    float m_fFrequency = 1.0f;
    // Time and text of each key, written in the order given here.
    std::vector<std::pair<float, const char*>> m_kKeys;
};

inline std::vector<uint8_t> ClipFile(const ClipSpec& k)
{
    const uint32_t v = V10_4_0_1;
    // The explicit length of 28 keeps the embedded nulls; built from the literal alone, the string
    // would stop after "Bip01".
    static const std::string kPaletteText("Bip01\0NiTransformController\0", 28);
    NiSceneWriter s(v);
    s.String(k.m_pcName);
    s.U32(1);
    s.U32(1);
    s.U32(1);                   // interpolator
    s.U32((uint32_t)-1);        // controller
    s.U32(3);                   // tag palette
    // Offsets into the palette: 0 is "Bip01", and 6 is "NiTransformController", just past the five
    // letters and their null.
    for (uint32_t uiOffset : {0u, 0xFFFFFFFFu, 6u, 0xFFFFFFFFu, 0xFFFFFFFFu})
        s.U32(uiOffset);
    s.F32(1.0f);
    s.U32(2);
    s.U32(k.m_eCycle);
    s.F32(k.m_fFrequency);
    s.F32(0.0f);
    s.F32(k.m_fBegin);
    s.F32(k.m_fEnd);
    s.U32((uint32_t)-1);
    s.U32(0);
    s.U32(3);

    NiSceneWriter p(v);
    for (float f : {k.m_fX, 0.0f, 0.0f})
        p.F32(f);
    // These cover the rotation's four floats and the scale's one. -FLT_MAX marks a channel without
    // a value, so the clip drives the position alone.
    for (int i = 0; i < 5; i++)
        p.F32(-FLT_MAX);
    p.U32((uint32_t)-1);

    NiSceneWriter t(v);
    WriteExtraPart(t, "keys", -1);
    t.U32((uint32_t)k.m_kKeys.size());
    for (const auto& kKey : k.m_kKeys)
    {
        t.F32(kKey.first);
        t.String(kKey.second);
    }

    NiSceneWriter n(v);
    n.U32((uint32_t)kPaletteText.size());
    n.Bytes(kPaletteText.data(), kPaletteText.size());
    // The palette's length stands on both sides of its bytes, 28 each time, nulls included.
    n.U32((uint32_t)kPaletteText.size());

    // The order matters: the sequence refers to the other records by position (1, 2 and 3), so
    // moving one here means changing the numbers written above.
    return SceneFile(v, {RawRecord("NiControllerSequence", s), RawRecord("NiTransformInterpolator", p),
                         RawRecord("NiTextKeyExtraData", t), RawRecord("NiStringPalette", n)});
}

// The model: "Scene Root" over "Root" over the bone "Bip01"; every object
// takes part in selective updates.
inline std::vector<uint8_t> ModelFile()
{
    const uint32_t v = V10_4_0_1;
    NiSceneWriter kTop(v), kRoot(v), kBone(v);
    AVPart kPart;
    // kPart is reused and only its name changes below, so all three nodes get these flags.
    kPart.m_usFlags = 0x0E;
    kPart.m_pcName = "Scene Root";
    // Children are given by record position: the top node holds record 1, that one holds record 2,
    // and the bone has none. The list returned below must keep this order.
    WriteNodePart(kTop, kPart, {1});
    kPart.m_pcName = "Root";
    WriteNodePart(kRoot, kPart, {2});
    kPart.m_pcName = "Bip01";
    WriteNodePart(kBone, kPart, {});
    return SceneFile(v, {RawRecord("NiNode", kTop), RawRecord("NiNode", kRoot), RawRecord("NiNode", kBone)});
}
