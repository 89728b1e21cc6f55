// The text form of animation description files: one record per line, its
// fields taken by a tokenizer that keeps its place along the line.
#include <charconv>
#include <cstring>
#include <string>

#include "engine/scene/NiStreamReader.h"
#include "engine/scene/animation/NiKfmDescription.h"

namespace
{
// Version numbers hold one part per byte from the top, so 0x02010000 is 2.1 and plain integer
// comparison orders them.
constexpr uint32_t KFM_2_0 = 0x02000000;
constexpr uint32_t KFM_2_1 = 0x02010000;
enum : size_t { KFM_LINE_CHARACTERS = 256 };

// Tokens of one line: an A-token ends at '#', an S-token at a space; each
// skips the delimiters in front of it, as the two kinds mix on one line.
class KfmLineTokens
{
public:
    // The line is cut up in place: terminators are written into the caller's buffer and the tokens
    // returned point into it. They are good only until the buffer takes the next line.
    explicit KfmLineTokens(char* pcLine) : m_pcNext(pcLine) {}

    const char* A() { return Next("#\n"); }
    const char* S() { return Next(" \n"); }
    // A text value: "NULL" stands for none. False when the token is missing.
    bool Text(const char*& pcValue)
    {
        // A missing token and the word "NULL" both leave pcValue null; only the return value tells
        // them apart, so callers must test that and not the pointer.
        pcValue = A();
        if (!pcValue)
            return false;
        if (std::strcmp(pcValue, "NULL") == 0)
            pcValue = nullptr;
        return true;
    }
    // Takes one S-token and compares it whole. The token is used up even when it does not match,
    // so a keyword cannot be tried twice.
    bool Keyword(const char* pcKeyword)
    {
        const char* pcToken = S();
        return pcToken && std::strcmp(pcToken, pcKeyword) == 0;
    }

private:
    const char* Next(const char* pcDelimiters)
    {
        if (!m_pcNext)
            return nullptr;
        // Runs of delimiters are skipped as one, so an empty field does not yield an empty token:
        // "a##b" gives "a" and then "b". Writers have to put "NULL" where a text is absent.
        char* pc = m_pcNext + std::strspn(m_pcNext, pcDelimiters);
        if (!*pc)
        {
            // With only delimiters left the line is finished. The null place makes later calls
            // fail as well.
            m_pcNext = nullptr;
            return nullptr;
        }
        char* pcEnd = pc + std::strcspn(pc, pcDelimiters);
        // The place moves past the delimiter only if there was one; at the terminator a further
        // step would leave the string.
        if (*pcEnd)
        {
            *pcEnd = 0;
            m_pcNext = pcEnd + 1;
        }
        else
            m_pcNext = nullptr;
        return pc;
    }

    char* m_pcNext;
};

// Decimal numbers as the C library reads them: leading blanks and a sign,
// then as many digits as there are; none gives 0.
int32_t KfmInteger(const char* pc)
{
    while (*pc == ' ' || *pc == '\t')
        pc++;
    const bool bNegative = *pc == '-';
    if (*pc == '-' || *pc == '+')
        pc++;
    // Collected unsigned so that overflow wraps instead of being undefined. An id such as
    // 4294967295 comes out as -1 and regains its value when the caller casts it back to uint32_t.
    uint32_t uiValue = 0;
    for (; *pc >= '0' && *pc <= '9'; pc++)
        uiValue = uiValue * 10 + (uint32_t)(*pc - '0');
    return (int32_t)(bNegative ? 0u - uiValue : uiValue);
}

float KfmFloat(const char* pc)
{
    while (*pc == ' ' || *pc == '\t')
        pc++;
    // from_chars accepts neither leading blanks nor a plus sign, hence the skipping before it. It
    // also ignores the locale, so the decimal point is a dot everywhere.
    if (*pc == '+')
        pc++;
    float fValue = 0.0f;
    const auto kResult = std::from_chars(pc, pc + std::strlen(pc), fValue);
    // No digits and a value out of range both give 0; text after the number is ignored.
    return kResult.ec == std::errc() ? fValue : 0.0f;
}

// No separator is put between the two, so the folder must bring its own: "anims/" and "walk.kf"
// give "anims/walk.kf".
std::string Prefixed(const std::string& kFolder, const char* pcPath)
{
    return kFolder + pcPath;
}

// Reads records in file order and lets earlier ones shape later ones: the default folders are put
// before paths that follow them, and an animation becomes the source of the transitions below it.
class KfmTextReader
{
public:
    KfmTextReader(NiKfmDescription& kDescription, NiStreamReader& kReader, uint32_t uiVersion, bool bOldKind)
        : m_kDescription(kDescription), m_kReader(kReader), m_uiVersion(uiVersion), m_bOldKind(bOldKind)
    {
    }

    // Stops at the first record that fails and returns its code. What earlier records added stays
    // in the description.
    uint32_t Read()
    {
        while (m_kReader.GetRemaining() > 0)
        {
            NextLine();
            KfmLineTokens kTokens(m_acLine);
            const char* pcKind = kTokens.A();
            // Blank lines and lines starting with ';' are passed over.
            if (!pcKind || pcKind[0] == ';')
                continue;
            if (std::strcmp(pcKind, "END_KFM_FILE") == 0)
                break;
            // Stands unless a branch below takes the record, so an unknown kind is an error. A
            // transition must start with its tab, which is no delimiter and thus stays in the
            // token.
            uint32_t uiResult = NiKfmDescription::KFM_SYNTAX;
            if (std::strcmp(pcKind, "DEFAULTPATHS") == 0)
                uiResult = DefaultPaths(kTokens);
            else if (std::strcmp(pcKind, "MODEL") == 0)
                uiResult = Model(kTokens);
            else if (std::strcmp(pcKind, "ANIMATION") == 0)
                uiResult = Animation(kTokens);
            else if (std::strcmp(pcKind, "\tTRANSITION") == 0)
                uiResult = Transition(kTokens);
            else if (std::strcmp(pcKind, "LAYERGROUP") == 0)
                uiResult = LayerGroup(kTokens);
            if (uiResult != NiKfmDescription::KFM_OK)
                return uiResult;
        }
        // Runs once all records are in, whether the end marker or the end of the data closed the
        // loop; a failed read does not get here.
        m_kDescription.AdjustChainSteps();
        return NiKfmDescription::KFM_OK;
    }

private:
    static constexpr uint32_t SYNTAX = NiKfmDescription::KFM_SYNTAX;

    void NextLine() { m_kReader.ReadTextLine(m_acLine, sizeof(m_acLine)); }
    // Files of the older kind before 2.0 carry neither intermediate
    // sequences nor a text-key pair count.
    bool HasChainsAndPairCounts() const { return !(m_bOldKind && m_uiVersion < KFM_2_0); }

    uint32_t DefaultPaths(KfmLineTokens& kTokens)
    {
        const char* pcCount = kTokens.A();
        if (!pcCount)
            return SYNTAX;
        // With any count but 1, or in the older kind before 2.1, no folder lines are expected. The
        // next line is then read as a record of its own.
        if (KfmInteger(pcCount) != 1 || (m_bOldKind && m_uiVersion < KFM_2_1))
            return NiKfmDescription::KFM_OK;
        const char* pcFolder = nullptr;
        NextLine();
        KfmLineTokens kModel(m_acLine);
        const char* pcKeyword = kModel.A();
        if (!pcKeyword || std::strcmp(pcKeyword, "DEFAULTNIFPATH") != 0 || !kModel.Text(pcFolder))
            return SYNTAX;
        // Copied before the next line is read, as pcFolder points into the line buffer that
        // NextLine overwrites. "NULL" gives an empty folder.
        m_kModelFolder = pcFolder ? pcFolder : "";
        NextLine();
        KfmLineTokens kAnimation(m_acLine);
        pcKeyword = kAnimation.A();
        if (!pcKeyword || std::strcmp(pcKeyword, "DEFAULTKFPATH") != 0 || !kAnimation.Text(pcFolder))
            return SYNTAX;
        m_kAnimationFolder = pcFolder ? pcFolder : "";
        return NiKfmDescription::KFM_OK;
    }

    uint32_t Model(KfmLineTokens& kTokens)
    {
        const char* pcPath = nullptr;
        const char* pcRoot = nullptr;
        if (!kTokens.Text(pcPath) || !kTokens.Text(pcRoot))
            return SYNTAX;
        // The joined string is a temporary that lives to the end of this statement, so its pointer
        // is valid only during the call.
        m_kDescription.SetModelPath(pcPath ? Prefixed(m_kModelFolder, pcPath).c_str() : nullptr);
        m_kDescription.SetModelRoot(pcRoot);
        return NiKfmDescription::KFM_OK;
    }

    uint32_t Animation(KfmLineTokens& kTokens)
    {
        const char* pcID = nullptr;
        const char* pcName = nullptr;
        const char* pcFile = nullptr;
        const char* pcIndex = nullptr;
        // The tests also consume the tokens, so their order is the order of the fields. In
        // "ANIMATION#EVENTCODE 5#Walk#walk.kf#INDEX 0" the S-token stops at the space after
        // EVENTCODE, and the A-tokens then give "5", "Walk" and "walk.kf".
        if (!kTokens.Keyword("EVENTCODE") || !(pcID = kTokens.A()) || !kTokens.Text(pcName) ||
            !kTokens.Text(pcFile) || !kTokens.Keyword("INDEX") || !(pcIndex = kTokens.A()))
            return SYNTAX;
        // Remembered for the transition lines that follow, which name only their destination.
        m_uiSource = (uint32_t)KfmInteger(pcID);
        m_kDescription.AddSequence(m_uiSource, pcName, pcFile ? Prefixed(m_kAnimationFolder, pcFile).c_str() : nullptr,
                                   (uint32_t)KfmInteger(pcIndex));
        return NiKfmDescription::KFM_OK;
    }

    uint32_t Transition(KfmLineTokens& kTokens)
    {
        const char* pcDest = nullptr;
        const char* pcType = nullptr;
        const char* pcDuration = nullptr;
        if (!kTokens.Keyword("EVENTCODE") || !(pcDest = kTokens.A()) || !kTokens.Keyword("TYPE") ||
            !(pcType = kTokens.A()))
            return SYNTAX;
        uint32_t eType = 0;
        if (std::strcmp(pcType, "BLEND") == 0)
            eType = NiKfmDescription::BLEND;
        else if (std::strcmp(pcType, "MORPH") == 0)
            eType = NiKfmDescription::MORPH;
        else
            return SYNTAX;
        if (!kTokens.Keyword("DURATION") || !(pcDuration = kTokens.A()))
            return SYNTAX;
        const uint32_t uiDest = (uint32_t)KfmInteger(pcDest);
        // Added before the rest of the line is read, because the chain steps and text keys below
        // refer to it by source and destination.
        m_kDescription.AddTransition(m_uiSource, uiDest, eType, KfmFloat(pcDuration));

        // Without a count on the line exactly one pair is expected.
        int32_t iPairs = 1;
        if (HasChainsAndPairCounts())
        {
            const char* pcCount = nullptr;
            if (!kTokens.Keyword("INTERMEDIATEANIMS") || !(pcCount = kTokens.A()))
                return SYNTAX;
            const int32_t iSteps = KfmInteger(pcCount);
            // Only a positive count makes a chain; with zero or less the transition keeps the type
            // read above.
            if (iSteps > 0)
                m_kDescription.MakeChain(m_kDescription.GetTransition(m_uiSource, uiDest));
            for (int32_t i = 0; i < iSteps; i++)
            {
                const char* pcStep = kTokens.A();
                if (!pcStep)
                    return SYNTAX;
                // The line lists bare sequence ids for the steps, so CHAIN_UNTIL_END is passed for
                // all of them.
                m_kDescription.AddChainStep(m_uiSource, uiDest, (uint32_t)KfmInteger(pcStep),
                                            NiKfmDescription::CHAIN_UNTIL_END);
            }
            if (!kTokens.Keyword("TEXTKEYPAIRS") || !(pcCount = kTokens.A()))
                return SYNTAX;
            iPairs = KfmInteger(pcCount);
        }
        for (int32_t i = 0; i < iPairs; i++)
        {
            const char* pcSourceKey = nullptr;
            const char* pcDestKey = nullptr;
            if (!kTokens.Text(pcSourceKey) || !kTokens.Text(pcDestKey))
                return SYNTAX;
            // A pair of two "NULL" fields is consumed but not stored; one with a single key is
            // passed on with the other null.
            if (pcSourceKey || pcDestKey)
                m_kDescription.AddTextKeyPair(m_uiSource, uiDest, pcSourceKey, pcDestKey);
        }
        return NiKfmDescription::KFM_OK;
    }

    uint32_t LayerGroup(KfmLineTokens& kTokens)
    {
        const char* pcID = nullptr;
        const char* pcName = nullptr;
        const char* pcCount = nullptr;
        if (!kTokens.Keyword("GROUPID") || !(pcID = kTokens.A()) || !kTokens.Text(pcName))
            return SYNTAX;
        const uint32_t uiGroup = (uint32_t)KfmInteger(pcID);
        m_kDescription.AddLayerGroup(uiGroup, pcName);
        if (!kTokens.Keyword("LAYERS") || !(pcCount = kTokens.A()))
            return SYNTAX;
        const int32_t iLayers = KfmInteger(pcCount);
        for (int32_t i = 0; i < iLayers; i++)
        {
            const char* pcSequence = kTokens.A();
            // Left null when the sequence is missing too, so one test covers both halves of the
            // pair.
            const char* pcLayer = pcSequence ? kTokens.A() : nullptr;
            if (!pcLayer)
                return SYNTAX;
            // The text holds only the two integers for a layer; the last three arguments are
            // fixed.
            m_kDescription.AddLayer(uiGroup, (uint32_t)KfmInteger(pcSequence), (uint32_t)KfmInteger(pcLayer), 1.0f,
                                    0.0f, 0.0f);
        }
        return NiKfmDescription::KFM_OK;
    }

    NiKfmDescription& m_kDescription;
    NiStreamReader& m_kReader;
    uint32_t m_uiVersion;
    bool m_bOldKind;
    // No animation read yet; transitions placed before the first animation are filed under this
    // id.
    uint32_t m_uiSource = (uint32_t)-1;
    std::string m_kModelFolder;
    std::string m_kAnimationFolder;
    char m_acLine[KFM_LINE_CHARACTERS + 1] = {};
};
} // namespace

uint32_t ReadKfmText(NiKfmDescription& kDescription, NiStreamReader& kReader, uint32_t uiVersion, bool bOldKind)
{
    KfmTextReader kText(kDescription, kReader, uiVersion, bOldKind);
    return kText.Read();
}
