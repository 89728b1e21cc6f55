// The binary form of animation description files (little-endian). Every
// count and text length is checked against the bytes that remain before
// anything is made for it.
#include <string>

#include "engine/scene/NiStreamReader.h"
#include "engine/scene/animation/NiKfmDescription.h"

namespace
{
// Packed as KfmVersionNumber does it, one byte per part, so the format tests below are plain
// comparisons.
constexpr uint32_t KFM_1_2_1 = 0x01020100;
constexpr uint32_t KFM_1_2_2 = 0x01020200;
constexpr uint32_t KFM_1_2_3 = 0x01020300;
constexpr uint32_t KFM_1_2_4 = 0x01020400;

// The fewest bytes each record can take, for the count checks.
constexpr uint32_t SEQUENCE_MIN_BYTES = 20;     // id, name, file, index, transition count
// A default-typed transition ends after these two fields, which is why the duration and the two
// counts are not included.
constexpr uint32_t TRANSITION_MIN_BYTES = 8;    // destination, type
constexpr uint32_t PAIR_BYTES = 8;              // two text lengths
constexpr uint32_t STEP_BYTES = 8;              // id, duration
constexpr uint32_t GROUP_MIN_BYTES = 12;        // id, name, layer count

// Reads the body in file order, header, sequences with their transitions, then layer groups, and
// writes straight into the description. A failure stops the reading, but what was stored until
// then stays in the description. The folder texts read in the header are kept as members because
// the sequences need them later.
class KfmBinaryReader
{
public:
    KfmBinaryReader(NiKfmDescription& kDescription, NiStreamReader& kReader, uint32_t uiVersion)
        : m_kDescription(kDescription), m_kReader(kReader), m_uiVersion(uiVersion)
    {
    }

    bool Read()
    {
        ReadHeader();
        uint32_t uiSequences = 0;
        if (!Count(uiSequences, SEQUENCE_MIN_BYTES))
            return false;
        for (uint32_t i = 0; i < uiSequences; i++)
        {
            if (!ReadSequence())
                return false;
        }
        uint32_t uiGroups = 0;
        if (!Count(uiGroups, GROUP_MIN_BYTES))
            return false;
        for (uint32_t i = 0; i < uiGroups; i++)
        {
            if (!ReadGroup())
                return false;
        }
        return !m_kReader.HasFailed();
    }

private:
    // A count of 100 sequences needs 2000 remaining bytes to pass, so a damaged count is refused
    // before the loop that would allocate for it.
    bool Count(uint32_t& uiCount, uint32_t uiElementBytes)
    {
        uiCount = 0;
        return m_kReader.ReadU32(uiCount) && m_kReader.CanRead(uiCount, uiElementBytes);
    }

    // A length below 1 (as a signed number) is no text.
    bool Text(std::string& kText, bool& bPresent)
    {
        // The return value tells whether reading worked, bPresent whether there was a text. An
        // absent text is therefore a success with bPresent false, and callers must look at both.
        int32_t iLength = 0;
        bPresent = false;
        kText.clear();
        if (!m_kReader.ReadI32(iLength))
            return false;
        if (iLength < 1)
            return true;
        if (!m_kReader.CanRead((uint32_t)iLength, 1))
            return false;
        kText.resize((size_t)iLength);
        bPresent = m_kReader.Read(kText.data(), kText.size());
        return bPresent;
    }
    // The text with a folder in front, or null when absent.
    const char* Prefixed(std::string& kText, bool bPresent, const std::string& kFolder)
    {
        if (!bPresent)
            return nullptr;
        // Changes the caller's string and returns a pointer into it, valid only while that string
        // lives unchanged. No separator is added between folder and text.
        kText.insert(0, kFolder);
        return kText.c_str();
    }

    void ReadHeader()
    {
        bool bPresent = false;
        // Before 1.2.3 a flag byte may announce two folders, one for the model path and one for
        // the sequence files. Without them both stay empty and the prefixing adds nothing.
        if (m_uiVersion < KFM_1_2_3)
        {
            uint8_t ucHasFolders = 0;
            m_kReader.ReadU8(ucHasFolders);
            if (ucHasFolders)
            {
                Text(m_kModelFolder, bPresent);
                Text(m_kAnimationFolder, bPresent);
            }
        }
        std::string kPath, kRoot;
        Text(kPath, bPresent);
        m_kDescription.SetModelPath(Prefixed(kPath, bPresent, m_kModelFolder));
        Text(kRoot, bPresent);
        m_kDescription.SetModelRoot(bPresent ? kRoot.c_str() : nullptr);
        // For earlier versions the defaults already set in the description stay in force.
        if (m_uiVersion >= KFM_1_2_2)
        {
            m_kReader.ReadU32(m_kDescription.m_eDefaultSyncType);
            m_kReader.ReadU32(m_kDescription.m_eDefaultNonSyncType);
            m_kReader.ReadFloat(m_kDescription.m_fDefaultSyncDuration);
            m_kReader.ReadFloat(m_kDescription.m_fDefaultNonSyncDuration);
        }
    }

    bool ReadSequence()
    {
        uint32_t uiID = 0, uiIndex = 0;
        std::string kName, kFile;
        bool bName = false, bFile = false;
        if (!m_kReader.ReadU32(uiID) || !Text(kName, bName) || !Text(kFile, bFile) || !m_kReader.ReadU32(uiIndex))
            return false;
        // The sequence goes into the map before its transitions are read, so if one of them fails
        // it is already owned and is freed with the description. The pointer stays usable below
        // because the map holds this same object.
        auto* pkSequence = new NiKfmDescription::KfmSequence(uiID, bName ? kName.c_str() : nullptr,
                                                             Prefixed(kFile, bFile, m_kAnimationFolder), uiIndex);
        // A repeated id replaces the earlier entry.
        m_kDescription.SetSequence(pkSequence);
        uint32_t uiTransitions = 0;
        if (!Count(uiTransitions, TRANSITION_MIN_BYTES))
            return false;
        for (uint32_t i = 0; i < uiTransitions; i++)
        {
            if (!ReadTransition(*pkSequence))
                return false;
        }
        return true;
    }

    bool ReadTransition(NiKfmDescription::KfmSequence& kSequence)
    {
        uint32_t uiDest = 0, eType = 0;
        if (!m_kReader.ReadU32(uiDest) || !m_kReader.ReadU32(eType))
            return false;
        // Stored before its remaining fields are read, for the same reason of ownership. The 0
        // duration is kept only by the default types, which take theirs from the description.
        auto* pkTransition = new NiKfmDescription::KfmTransition(&m_kDescription, kSequence.m_uiID, uiDest, eType, 0.0f);
        kSequence.SetTransition(uiDest, pkTransition);
        // The default types carry nothing more.
        if (eType == NiKfmDescription::DEFAULT_SYNC || eType == NiKfmDescription::DEFAULT_NONSYNC)
            return true;
        m_kReader.ReadFloat(pkTransition->m_fDuration);
        uint32_t uiPairs = 0;
        if (!Count(uiPairs, PAIR_BYTES))
            return false;
        for (uint32_t i = 0; i < uiPairs; i++)
        {
            std::string kSource, kDest;
            bool bSource = false, bDest = false;
            if (!Text(kSource, bSource) || !Text(kDest, bDest))
                return false;
            pkTransition->AddTextKeyPair(bSource ? kSource.c_str() : nullptr, bDest ? kDest.c_str() : nullptr);
        }
        uint32_t uiSteps = 0;
        if (!Count(uiSteps, STEP_BYTES))
            return false;
        // The leading step takes its eight bytes in the file and must be read to keep the position
        // right: a count of 3 drops one step and stores two. A count of 0 has no such step, and
        // the test also keeps the decrement from wrapping.
        if (m_uiVersion < KFM_1_2_4 && uiSteps > 0)
        {
            // Older files lead their steps with one that is not played.
            uint32_t uiDropped = 0;
            float fDropped = 0.0f;
            m_kReader.ReadU32(uiDropped);
            m_kReader.ReadFloat(fDropped);
            uiSteps--;
        }
        for (uint32_t i = 0; i < uiSteps; i++)
        {
            auto* pkStep = new NiKfmDescription::ChainStep;
            m_kReader.ReadU32(pkStep->m_uiSequenceID);
            m_kReader.ReadFloat(pkStep->m_fDuration);
            pkTransition->m_kChainSteps.Add(pkStep);
        }
        // The reads in the step loop are not tested one by one; the reader's failure state answers
        // for them here.
        return !m_kReader.HasFailed();
    }

    bool ReadGroup()
    {
        uint32_t uiID = 0;
        std::string kName;
        bool bName = false;
        if (!m_kReader.ReadU32(uiID) || !Text(kName, bName))
            return false;
        auto* pkGroup = new NiKfmDescription::KfmLayerGroup(uiID, bName ? kName.c_str() : nullptr);
        m_kDescription.SetLayerGroup(pkGroup);
        // Six fields of four bytes from 1.2.1 on, five before it, when the synchronize id is not
        // in the file and keeps SYNC_NONE.
        const uint32_t uiLayerBytes = m_uiVersion >= KFM_1_2_1 ? 24 : 20;
        uint32_t uiLayers = 0;
        if (!Count(uiLayers, uiLayerBytes))
            return false;
        for (uint32_t i = 0; i < uiLayers; i++)
        {
            auto* pkLayer = new NiKfmDescription::KfmLayer;
            m_kReader.ReadU32(pkLayer->m_uiSequenceID);
            m_kReader.ReadU32(pkLayer->m_uiLayer);
            m_kReader.ReadFloat(pkLayer->m_fWeight);
            m_kReader.ReadFloat(pkLayer->m_fEaseIn);
            m_kReader.ReadFloat(pkLayer->m_fEaseOut);
            if (m_uiVersion >= KFM_1_2_1)
                m_kReader.ReadU32(pkLayer->m_uiSynchronizeID);
            pkGroup->m_kLayers.Add(pkLayer);
        }
        return !m_kReader.HasFailed();
    }

    NiKfmDescription& m_kDescription;
    NiStreamReader& m_kReader;
    uint32_t m_uiVersion;
    std::string m_kModelFolder;
    std::string m_kAnimationFolder;
};
} // namespace

// Any failure in the body, such as a count too large for the remaining bytes, is reported as
// KFM_CANNOT_OPEN, so the caller cannot tell it from a file that did not open. ReadFromMemory
// passes versions from 1.2 to 1.2.4.
uint32_t ReadKfmBinary(NiKfmDescription& kDescription, NiStreamReader& kReader, uint32_t uiVersion)
{
    KfmBinaryReader kBinary(kDescription, kReader, uiVersion);
    return kBinary.Read() ? NiKfmDescription::KFM_OK : NiKfmDescription::KFM_CANNOT_OPEN;
}
