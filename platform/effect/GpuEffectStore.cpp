/*
 * Builds an effect model from source text and saves or loads it as a compact byte store. From
 * source, the text is preprocessed, hashed together with the macros and parsed; shader code is
 * then filled in by a separate step. The store is a header with magic, version and hash, followed
 * by sampler blocks, parameters, shaders and techniques. Writing and reading are mirror images:
 * the fields have no tags, so both sides must change together and in the same order. Reading
 * checks counts, ranges and cross references as it goes, and the section order makes sure that
 * what a reference points at is mostly loaded before it.
 */
#include "platform/effect/GpuEffectStore.h"

#include <cstring>

#include "platform/effect/GpuEffect.h"
#include "platform/effect/GpuEffectModel.h"
#include "platform/effect/GpuEffectParser.h"
#include "platform/effect/GpuEffectPreprocessor.h"
#include "platform/effect/GpuEffectStates.h"
#include "platform/gpu/GpuShaderBlob.h"

namespace
{
// Longest text the reader accepts, 1048576 bytes. It holds for names, semantics, string values and
// shader arguments alike.
constexpr uint32_t MAX_TEXT = 1u << 20;
// The deepest level Node accepts. A top parameter is level 0, so a chain of eight structs inside
// one another below it still loads and a ninth fails.
constexpr uint32_t MAX_DEPTH = 8;
// Longest code of one shader in bytes, 16777216.
constexpr uint32_t MAX_CODE = 16u << 20;
// Smallest stored parameter node: two empty texts, six words, a byte and
// five empty counts.
constexpr size_t MIN_NODE = 53;

// Appends fields to a byte vector it doesn't own; the vector must outlive the writer. Numbers are
// stored with the low byte first whatever the machine, and nothing is aligned or padded.
class StoreWriter
{
public:
    explicit StoreWriter(std::vector<uint8_t>& kOut) : m_kOut(kOut) {}

    void U8(uint8_t ui) { m_kOut.push_back(ui); }
    // Shifting instead of copying memory fixes the byte order: 0x01020304 becomes the bytes 04 03
    // 02 01, which StoreReader::U32 puts together again.
    void U32(uint32_t ui)
    {
        for (int i = 0; i < 4; ++i)
            m_kOut.push_back(uint8_t(ui >> (8 * i)));
    }
    void U64(uint64_t ui)
    {
        U32(uint32_t(ui));
        U32(uint32_t(ui >> 32));
    }
    // The length goes first and no terminator follows, so a text of 3 characters takes 7 bytes and
    // an empty one takes 4.
    void Text(const std::string& k)
    {
        U32(uint32_t(k.size()));
        m_kOut.insert(m_kOut.end(), k.begin(), k.end());
    }
    void Bytes(const uint8_t* p, size_t u)
    {
        U32(uint32_t(u));
        m_kOut.insert(m_kOut.end(), p, p + u);
    }

private:
    std::vector<uint8_t>& m_kOut;
};

// Every read checks the bytes that remain; after the first failure every
// read gives zeros and Ok() stays false.
class StoreReader
{
public:
    // Keeps the pointer without copying the bytes, so the buffer must stay alive and unchanged
    // while the reader is used.
    StoreReader(const void* pv, size_t u) : m_p(static_cast<const uint8_t*>(pv)), m_uSize(u) {}

    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_uPos == m_uSize; }
    // Lets a caller that found bad content stop the reading in the same way as running out of
    // bytes does.
    void Fail() { m_bOk = false; }

    uint8_t U8()
    {
        uint8_t a[1] = {};
        Read(a, 1);
        return a[0];
    }
    uint32_t U32()
    {
        uint8_t a[4] = {};
        Read(a, 4);
        return uint32_t(a[0]) | (uint32_t(a[1]) << 8) | (uint32_t(a[2]) << 16) | (uint32_t(a[3]) << 24);
    }
    uint64_t U64()
    {
        // The low word is read in a statement of its own. In one expression the compiler would be
        // free to make the two reads in either order.
        const uint64_t uiLow = U32();
        return uiLow | (uint64_t(U32()) << 32);
    }
    // A count of entries of at least uMinBytes each, no more than uMax.
    uint32_t Count(size_t uMinBytes, uint32_t uiMax)
    {
        // Checking the count against the bytes left, before anything is sized by it, keeps a short
        // store from asking for a huge allocation. Ten nodes of at least 53 bytes need 530 bytes,
        // so with 500 left the count fails. The product is taken in 64 bits so that it can't wrap.
        // A failure returns 0, which ends the caller's loop before it starts.
        const uint32_t ui = U32();
        if (!m_bOk || ui > uiMax || uint64_t(ui) * uMinBytes > m_uSize - m_uPos)
        {
            m_bOk = false;
            return 0;
        }
        return ui;
    }
    std::string Text()
    {
        const uint32_t uiLength = U32();
        // The length is compared with what remains rather than added to the position, as a sum
        // could wrap. m_uPos never passes m_uSize, so the subtraction can't.
        if (!m_bOk || uiLength > MAX_TEXT || uiLength > m_uSize - m_uPos)
        {
            m_bOk = false;
            return {};
        }
        std::string k(reinterpret_cast<const char*>(m_p + m_uPos), uiLength);
        m_uPos += uiLength;
        return k;
    }
    std::vector<uint8_t> Bytes(uint32_t uiMax)
    {
        const uint32_t uiLength = U32();
        if (!m_bOk || uiLength > uiMax || uiLength > m_uSize - m_uPos)
        {
            m_bOk = false;
            return {};
        }
        std::vector<uint8_t> k(m_p + m_uPos, m_p + m_uPos + uiLength);
        m_uPos += uiLength;
        return k;
    }

private:
    void Read(uint8_t* p, size_t u)
    {
        // A read that doesn't fit takes nothing, not even the bytes that are there, and leaves the
        // position where it was. Clearing the target gives callers defined values until they test
        // Ok().
        if (!m_bOk || u > m_uSize - m_uPos)
        {
            m_bOk = false;
            std::memset(p, 0, u);
            return;
        }
        std::memcpy(p, m_p + m_uPos, u);
        m_uPos += u;
    }

    const uint8_t* m_p;
    size_t m_uSize;
    size_t m_uPos = 0;
    bool m_bOk = true;
};

// ---- writing

void WriteNode(StoreWriter& kWriter, const GpuEffectModel& kModel, const GpuEffectParam& k, bool bMember);

// Annotations are written as full nodes with their values, after a count. The count is written
// even when the list is empty, because the reader expects those four bytes in every node.
void WriteAnnotations(StoreWriter& kWriter, const GpuEffectModel& kModel,
                      const std::vector<std::unique_ptr<GpuEffectParam>>& kList)
{
    kWriter.U32(uint32_t(kList.size()));
    for (const auto& p : kList)
        WriteNode(kWriter, kModel, *p, false);
}

// Members carry no values of their own: the struct holds them all.
void WriteNode(StoreWriter& kWriter, const GpuEffectModel& kModel, const GpuEffectParam& k, bool bMember)
{
    kWriter.Text(k.kName);
    kWriter.Text(k.kSemantic);
    kWriter.U32(k.uiClass);
    kWriter.U32(k.uiType);
    kWriter.U32(k.uiRows);
    kWriter.U32(k.uiColumns);
    kWriter.U32(k.uiElements);
    kWriter.U32(k.uiFlags);
    kWriter.U8(k.bShared ? 1 : 0);
    WriteAnnotations(kWriter, kModel, k.kAnnotations);
    static const std::vector<std::unique_ptr<GpuEffectParam>> s_kNone;
    // An array of structs has one child per element, and the members sit below each element. They
    // are alike, so those of element 0 stand for all: an array of 3 with members x and y stores
    // two nodes. The reader puts them straight into kChildren and relies on uiElements for the
    // repetition. The empty static list gives other classes something to bind the reference to
    // without a copy.
    const auto& kMembers = k.uiClass != GpuEffectClass::STRUCT ? s_kNone
                           : k.uiElements > 0                 ? k.kChildren[0]->kChildren
                                                              : k.kChildren;
    kWriter.U32(uint32_t(kMembers.size()));
    for (const auto& p : kMembers)
        WriteNode(kWriter, kModel, *p, true);
    if (!bMember && !k.IsObject())
    {
        // Values go out as 32-bit words through U32, so they share the fixed byte order. A 4x4
        // matrix of 64 bytes writes 16, the same number that Node works out from the shape and
        // insists on.
        kWriter.U32(k.uiBytes / 4u);
        const uint8_t* p = kModel.Values().data() + k.uiOffset;
        for (uint32_t ui = 0; ui < k.uiBytes / 4u; ++ui)
        {
            uint32_t uiWord;
            std::memcpy(&uiWord, p + 4u * ui, 4);
            kWriter.U32(uiWord);
        }
    }
    else
        kWriter.U32(0);
    if (!bMember && k.uiType == GpuEffectType::STRING)
    {
        // A string that is no array has uiElements 0 but still owns one slot, hence the minimum of
        // 1. An array's slots follow one another from uiObject, and an unset slot is stored as an
        // empty text.
        const uint32_t uiSlots = std::max(1u, k.uiElements);
        kWriter.U32(uiSlots);
        for (uint32_t ui = 0; ui < uiSlots; ++ui)
        {
            const char* pc = kModel.StringSlot(k.uiObject + ui);
            kWriter.Text(pc ? pc : "");
        }
    }
    else
        kWriter.U32(0);
    kWriter.U32(uint32_t(k.kSamplerBlocks.size()));
    for (uint32_t ui : k.kSamplerBlocks)
        kWriter.U32(ui);
}

// Writes one list of states, for a sampler block or for a pass. With no words and an empty
// parameter name a state takes 29 bytes, the smallest size that ModelReader::States counts with; a
// field added here changes that number.
void WriteStates(StoreWriter& kWriter, const std::vector<GpuEffectState>& kStates)
{
    kWriter.U32(uint32_t(kStates.size()));
    for (const GpuEffectState& k : kStates)
    {
        kWriter.U32(k.uiKind);
        kWriter.U32(k.uiIndex);
        kWriter.U32(k.uiState);
        kWriter.U8(k.bFloat ? 1 : 0);
        kWriter.U32(uint32_t(k.kWords.size()));
        for (uint32_t ui : k.kWords)
            kWriter.U32(ui);
        kWriter.Text(k.kParameter);
        kWriter.U32(k.uiShader);
        kWriter.U32(k.uiLine);
    }
}

// ---- reading

// Value bytes a node holds once laid out (members inside their struct).
uint64_t ValueBytes(const GpuEffectParam& k)
{
    // Sums the members of a struct, or takes four bytes per component, then multiplies by the
    // element count, with 0 counting as one. A struct of a float4 and a float in an array of 2
    // gives (16 + 4) * 2 = 40 bytes, so 10 words. Objects add nothing.
    uint64_t uiOne = 0;
    if (k.uiClass == GpuEffectClass::STRUCT)
        for (const auto& p : k.kChildren)
            uiOne += ValueBytes(*p);
    else if (!k.IsObject())
        uiOne = 4u * uint64_t(k.uiRows) * k.uiColumns;
    return uiOne * std::max(1u, k.uiElements);
}

// Fills the model while reading. Stored indices count from the front of the model's lists, so the
// model should be empty at the start, and after a failure it may be partly filled. The class holds
// references only, so reader, model and error text must outlive it.
class ModelReader
{
public:
    ModelReader(StoreReader& kReader, GpuEffectModel& kModel, std::string& kErrors)
        : m_kReader(kReader), m_kModel(kModel), m_kErrors(kErrors)
    {
    }

    bool Run();

private:
    bool Fail(const char* pcWhat)
    {
        // Keeps the first message, which comes from the innermost place and is the most exact;
        // callers further out may report again on the way back. This depends on the error text
        // being empty when reading starts.
        if (m_kErrors.empty())
            m_kErrors = std::string("compiled effect: ") + pcWhat;
        m_kReader.Fail();
        return false;
    }
    std::unique_ptr<GpuEffectParam> Node(uint32_t uiDepth, bool bMember, bool bAnnotation);
    bool Annotations(std::vector<std::unique_ptr<GpuEffectParam>>& kList);
    bool States(std::vector<GpuEffectState>& kStates, bool bSamplerBlock);

    StoreReader& m_kReader;
    GpuEffectModel& m_kModel;
    std::string& m_kErrors;
};

bool ModelReader::Annotations(std::vector<std::unique_ptr<GpuEffectParam>>& kList)
{
    // Starts again at depth 0, which can't recurse without end: Node refuses structs as
    // annotations and annotations on annotations.
    const uint32_t uiCount = m_kReader.Count(MIN_NODE, GpuEffectModel::MAX_ELEMENTS);
    for (uint32_t ui = 0; ui < uiCount && m_kReader.Ok(); ++ui)
    {
        auto p = Node(0, false, true);
        if (!p)
            return false;
        kList.push_back(std::move(p));
    }
    return m_kReader.Ok() || Fail("truncated annotations");
}

std::unique_ptr<GpuEffectParam> ModelReader::Node(uint32_t uiDepth, bool bMember, bool bAnnotation)
{
    // Each nested struct costs a level of recursion, so this bounds the stack that a store can
    // use.
    if (uiDepth > MAX_DEPTH)
    {
        Fail("structs nested too deeply");
        return nullptr;
    }
    auto p = std::make_unique<GpuEffectParam>();
    p->kName = m_kReader.Text();
    p->kSemantic = m_kReader.Text();
    p->uiClass = m_kReader.U32();
    p->uiType = m_kReader.U32();
    p->uiRows = m_kReader.U32();
    p->uiColumns = m_kReader.U32();
    p->uiElements = m_kReader.U32();
    p->uiFlags = m_kReader.U32();
    const uint8_t uiShared = m_kReader.U8();
    p->bShared = uiShared != 0;
    p->bAnnotation = bAnnotation;
    // Must come before the checks of the shape. After a short read the fields are zeros, and the
    // error would otherwise speak of a malformed parameter.
    if (!m_kReader.Ok())
    {
        Fail("truncated parameter");
        return nullptr;
    }
    const bool bNumericType =
        p->uiType == GpuEffectType::BOOL || p->uiType == GpuEffectType::INT || p->uiType == GpuEffectType::FLOAT;
    // Starts with the element limit; each case then adds the rules of its class. Numeric classes
    // need 1 to 4 rows and columns, objects need 0 of both, and a struct can't be an annotation.
    bool bShape = p->uiElements <= GpuEffectModel::MAX_ELEMENTS;
    switch (p->uiClass)
    {
    case GpuEffectClass::SCALAR:
    case GpuEffectClass::VECTOR:
    case GpuEffectClass::MATRIX_ROWS:
    case GpuEffectClass::MATRIX_COLUMNS:
        bShape = bShape && bNumericType && p->uiRows >= 1 && p->uiRows <= 4 && p->uiColumns >= 1 && p->uiColumns <= 4;
        break;
    case GpuEffectClass::OBJECT:
        bShape = bShape && p->uiType >= GpuEffectType::STRING && p->uiType <= GpuEffectType::VERTEXSHADER &&
                 p->uiRows == 0 && p->uiColumns == 0;
        break;
    case GpuEffectClass::STRUCT:
        bShape = bShape && p->uiType == GpuEffectType::VOID && !bAnnotation;
        break;
    default:
        bShape = false;
    }
    // The raw byte is tested as well as the flag made from it, since bShared would hide a 2 as
    // true.
    if (!bShape || uiShared > 1)
    {
        Fail("malformed parameter");
        return nullptr;
    }
    if (bAnnotation || bMember)
    {
        // The count is present although it has to be 0, because WriteNode writes it for every
        // node. Leaving out the read would shift the fields that follow by four bytes.
        if (m_kReader.U32() != 0)
        {
            Fail("annotation of an annotation or member");
            return nullptr;
        }
    }
    else if (!Annotations(p->kAnnotations))
        return nullptr;
    const uint32_t uiMembers = m_kReader.Count(MIN_NODE, 4096);
    if (uiMembers > 0 && p->uiClass != GpuEffectClass::STRUCT)
    {
        Fail("members of a parameter that is not a struct");
        return nullptr;
    }
    for (uint32_t ui = 0; ui < uiMembers && m_kReader.Ok(); ++ui)
    {
        auto pMember = Node(uiDepth + 1, true, false);
        if (!pMember)
            return nullptr;
        p->kChildren.push_back(std::move(pMember));
    }
    // Values are stored whole: one word per component of the node.
    const uint32_t uiWords = m_kReader.Count(4, 1u << 22);
    // The members must have been read by now, since the size of a struct is summed from its
    // kChildren. A float3 array of 2 must bring 6 words, while a member must bring none, its value
    // being part of the outermost struct.
    if (uiWords != (bMember ? 0 : ValueBytes(*p) / 4u))
    {
        Fail("value of the wrong size");
        return nullptr;
    }
    p->kInitWords.resize(uiWords);
    for (uint32_t& ui : p->kInitWords)
        ui = m_kReader.U32();
    const uint32_t uiStrings = m_kReader.Count(4, GpuEffectModel::MAX_ELEMENTS);
    const bool bStrings = p->uiType == GpuEffectType::STRING && !bMember;
    if (uiStrings != (bStrings ? std::max(1u, p->uiElements) : 0u))
    {
        Fail("strings of the wrong count");
        return nullptr;
    }
    for (uint32_t ui = 0; ui < uiStrings && m_kReader.Ok(); ++ui)
    {
        // Strings are read back as C texts.
        p->kInitStrings.push_back(m_kReader.Text());
        if (p->kInitStrings.back().find('\0') != std::string::npos)
        {
            Fail("string with a NUL byte");
            return nullptr;
        }
    }
    const uint32_t uiBlocks = m_kReader.Count(4, GpuEffectModel::MAX_ELEMENTS);
    const bool bSampler = p->uiType >= GpuEffectType::SAMPLER && p->uiType <= GpuEffectType::SAMPLERCUBE;
    // At most one block for each element of a sampler array, or one for a single sampler.
    if (uiBlocks > 0 && (!bSampler || bMember || uiBlocks > std::max(1u, p->uiElements)))
    {
        Fail("sampler states of a parameter that is not a sampler");
        return nullptr;
    }
    for (uint32_t ui = 0; ui < uiBlocks; ++ui)
    {
        const uint32_t uiBlock = m_kReader.U32();
        // Works because Run loads the sampler blocks before the parameters. Count has already made
        // sure that four bytes are there for each index.
        if (uiBlock >= m_kModel.SamplerBlocks().size())
        {
            Fail("sampler block out of range");
            return nullptr;
        }
        p->kSamplerBlocks.push_back(uiBlock);
    }
    if (!m_kReader.Ok())
    {
        Fail("truncated parameter");
        return nullptr;
    }
    return p;
}

bool ModelReader::States(std::vector<GpuEffectState>& kStates, bool bSamplerBlock)
{
    // 29 is the smallest state: four numbers of 4 bytes besides the float byte, the word count and
    // the text length, with one of those numbers being the line. The words of a state are limited
    // to 16, enough for one matrix.
    const uint32_t uiCount = m_kReader.Count(29, 65536);
    for (uint32_t ui = 0; ui < uiCount && m_kReader.Ok(); ++ui)
    {
        GpuEffectState k;
        k.uiKind = m_kReader.U32();
        k.uiIndex = m_kReader.U32();
        k.uiState = m_kReader.U32();
        const uint8_t uiFloat = m_kReader.U8();
        k.bFloat = uiFloat != 0;
        k.kWords.resize(m_kReader.Count(4, 16));
        for (uint32_t& uiWord : k.kWords)
            uiWord = m_kReader.U32();
        k.kParameter = m_kReader.Text();
        k.uiShader = m_kReader.U32();
        k.uiLine = m_kReader.U32();
        if (!m_kReader.Ok())
            return Fail("truncated state");
        if (uiFloat > 1)
            return Fail("malformed state");
        // A kind not listed below keeps the limit of 1, so its index has to be 0. For a sampler
        // state index 15 passes and 16 fails.
        uint32_t uiLimit = 1;
        switch (k.uiKind)
        {
        case GpuEffectState::KIND_TEXTURE_STAGE:
            uiLimit = GpuEffectLimits::STAGES;
            break;
        case GpuEffectState::KIND_SAMPLER:
        case GpuEffectState::KIND_TEXTURE:
            uiLimit = GpuEffectLimits::SAMPLERS;
            break;
        case GpuEffectState::KIND_LIGHT:
        case GpuEffectState::KIND_LIGHT_ENABLE:
            uiLimit = GpuEffectLimits::LIGHTS;
            break;
        case GpuEffectState::KIND_SAMPLER_TEXTURE:
            if (!bSamplerBlock)
                return Fail("sampler texture outside a sampler block");
            break;
        default:
            // KIND_SAMPLER_TEXTURE serves as the highest known kind, so a kind numbered above it
            // would be refused until this bound moves.
            if (k.uiKind > GpuEffectState::KIND_SAMPLER_TEXTURE)
                return Fail("unknown state kind");
        }
        if (bSamplerBlock && k.uiKind != GpuEffectState::KIND_SAMPLER &&
            k.uiKind != GpuEffectState::KIND_SAMPLER_TEXTURE)
            return Fail("pass state in a sampler block");
        if (k.uiIndex >= uiLimit)
            return Fail("state index out of range");
        const bool bShader =
            k.uiKind == GpuEffectState::KIND_VERTEX_SHADER || k.uiKind == GpuEffectState::KIND_PIXEL_SHADER;
        // The index is checked just for the two shader kinds; other states may carry any number in
        // uiShader. Shaders are loaded before the passes, so the list is complete here.
        if (bShader && k.uiShader != GpuEffectState::NO_SHADER && k.uiShader >= m_kModel.Shaders().size())
            return Fail("shader out of range");
        // Sampler blocks come before the parameters; they are checked after.
        if (!bSamplerBlock && !k.kParameter.empty() && !m_kModel.FindParameter(k.kParameter))
            return Fail("state names an unknown parameter");
        kStates.push_back(std::move(k));
    }
    return m_kReader.Ok() || Fail("truncated states");
}

bool ModelReader::Run()
{
    // The order of the sections is fixed by their references: parameters point at sampler blocks,
    // and passes point at parameters and shaders. Four bytes is a block with no states, which is
    // just its count.
    const uint32_t uiBlocks = m_kReader.Count(4, 65536);
    for (uint32_t ui = 0; ui < uiBlocks && m_kReader.Ok(); ++ui)
    {
        GpuEffectSamplerBlock kBlock;
        if (!States(kBlock.kStates, true))
            return false;
        m_kModel.AddSamplerBlock(std::move(kBlock));
    }
    const uint32_t uiParameters = m_kReader.Count(MIN_NODE, GpuEffectModel::MAX_ELEMENTS);
    for (uint32_t ui = 0; ui < uiParameters && m_kReader.Ok(); ++ui)
    {
        auto p = Node(0, false, false);
        if (!p)
            return false;
        if (m_kModel.FindParameter(p->kName))
            return Fail("parameter stored twice");
        if (!m_kModel.AddParameter(std::move(p)))
            return Fail("parameters too large");
    }
    // Blocks may name parameters that were not loaded when the blocks were read, so those names
    // can only be settled in this second walk.
    for (const GpuEffectSamplerBlock& kBlock : m_kModel.SamplerBlocks())
        for (const GpuEffectState& k : kBlock.kStates)
            if (!k.kParameter.empty() && !m_kModel.FindParameter(k.kParameter))
                return Fail("sampler state names an unknown parameter");
    const uint32_t uiShaders = m_kReader.Count(20, 4096);
    for (uint32_t ui = 0; ui < uiShaders && m_kReader.Ok(); ++ui)
    {
        GpuEffectShader k;
        k.uiStage = m_kReader.U32();
        k.kProfile = m_kReader.Text();
        k.kEntry = m_kReader.Text();
        k.kArguments.resize(m_kReader.Count(4, 256));
        for (std::string& kArgument : k.kArguments)
            kArgument = m_kReader.Text();
        k.kCode = m_kReader.Bytes(MAX_CODE);
        if (!m_kReader.Ok())
            return Fail("truncated shader");
        if ((k.uiStage != GpuShaderBlob::STAGE_VERTEX && k.uiStage != GpuShaderBlob::STAGE_PIXEL))
            return Fail("unknown shader stage");
        GpuShaderBlob kBlob;
        // Empty code is allowed and marks a shader still to be compiled. Code that is present must
        // parse as a blob and be for the same stage as the entry around it.
        if (!k.kCode.empty() &&
            (!GpuShaderBlobRead(k.kCode.data(), k.kCode.size(), kBlob) || kBlob.uiStage != k.uiStage))
            return Fail("shader code of another layer version or malformed");
        m_kModel.AddShader(std::move(k));
    }
    const uint32_t uiTechniques = m_kReader.Count(12, GpuEffectModel::MAX_ELEMENTS);
    for (uint32_t ui = 0; ui < uiTechniques && m_kReader.Ok(); ++ui)
    {
        auto pTechnique = std::make_unique<GpuEffectTechnique>();
        pTechnique->kName = m_kReader.Text();
        if (!Annotations(pTechnique->kAnnotations))
            return false;
        const uint32_t uiPasses = m_kReader.Count(20, 256);
        for (uint32_t uiPass = 0; uiPass < uiPasses && m_kReader.Ok(); ++uiPass)
        {
            auto pPass = std::make_unique<GpuEffectPass>();
            pPass->kName = m_kReader.Text();
            if (!Annotations(pPass->kAnnotations))
                return false;
            pPass->uiVertexShader = m_kReader.U32();
            pPass->uiPixelShader = m_kReader.U32();
            const auto& kShaders = m_kModel.Shaders();
            // Tells whether a pass refers to a shader that is missing or of the other stage.
            // NO_SHADER is a valid choice and passes.
            auto Bad = [&](uint32_t uiShader, uint32_t uiStage) {
                return uiShader != GpuEffectState::NO_SHADER &&
                       (uiShader >= kShaders.size() || kShaders[uiShader].uiStage != uiStage);
            };
            if (Bad(pPass->uiVertexShader, GpuShaderBlob::STAGE_VERTEX) ||
                Bad(pPass->uiPixelShader, GpuShaderBlob::STAGE_PIXEL))
                return Fail("pass shader out of range");
            if (!States(pPass->kStates, false))
                return false;
            pTechnique->kPasses.push_back(std::move(pPass));
        }
        if (!m_kReader.Ok())
            return Fail("truncated technique");
        if (!m_kModel.AddTechnique(std::move(pTechnique)))
            return Fail("techniques too large");
    }
    if (!m_kReader.Ok())
        return Fail("truncated");
    // Leftover bytes mean that writer and reader disagree about the layout, even if each field
    // looked right.
    if (!m_kReader.AtEnd())
        return Fail("bytes behind the end");
    return true;
}
} // namespace

uint64_t GpuEffectHash(const std::string& kPreprocessed, const GpuEffectMacro* pMacros)
{
    // This is the 64-bit FNV-1a hash, starting from its usual offset basis. The value is kept in
    // stores, so a change to the constants or to the order of the bytes makes hashes already
    // stored differ from new ones.
    uint64_t uiHash = 0xCBF29CE484222325ull;
    auto Add = [&](const char* pc, size_t u) {
        for (size_t v = 0; v < u; ++v)
        {
            // The cast keeps bytes from 0x80 up from being sign-extended where char is signed,
            // which would give other hashes on other platforms.
            uiHash ^= uint8_t(pc[v]);
            uiHash *= 0x100000001B3ull;
        }
    };
    Add(kPreprocessed.data(), kPreprocessed.size());
    // Separators keep ("AB", "") apart from ("A", "B").
    const char acZero[1] = {0};
    const char acOne[1] = {1};
    if (pMacros)
        for (size_t u = 0; pMacros[u].Name; ++u)
        {
            // A macro adds a 1, its name, a 0, its definition and a 0. ("AB", "") gives 1 A B 0 0
            // and ("A", "B") gives 1 A 0 B 0. A null definition hashes like an empty one, and the
            // order of the macros counts.
            Add(acOne, 1);
            Add(pMacros[u].Name, std::strlen(pMacros[u].Name));
            Add(acZero, 1);
            if (pMacros[u].Definition)
                Add(pMacros[u].Definition, std::strlen(pMacros[u].Definition));
            Add(acZero, 1);
        }
    return uiHash;
}

bool GpuEffectFromSource(const void* pvData, size_t uBytes, const GpuEffectMacro* pMacros,
                         GpuEffectInclude* pInclude, GpuEffectModel& kModel, GpuEffectHlsl& kHlsl, uint64_t& uiHash,
                         std::string& kErrors)
{
    kErrors.clear();
    uiHash = 0;
    if (!pvData && uBytes > 0)
    {
        kErrors = "no effect source";
        return false;
    }
    std::string kText;
    GpuEffectSourceMap kMap;
    GpuEffectPreprocessor kPreprocessor;
    if (!kPreprocessor.Run(static_cast<const char*>(pvData), uBytes, "memory", pMacros, pInclude, kText, kMap,
                           kErrors))
        return false;
    // Set before parsing, so it is also valid when the parser then fails. It stays 0 if
    // preprocessing fails.
    uiHash = GpuEffectHash(kText, pMacros);
    return GpuEffectParse(kText, kMap, kModel, kHlsl, kErrors);
}

bool GpuEffectCompileShaders(GpuEffectModel& kModel, const GpuEffectHlsl& kHlsl, std::string& kErrors)
{
    kErrors.clear();
    for (GpuEffectShader& kShader : kModel.Shaders())
    {
        // Shaders that have code, such as those loaded from a store, are left alone. The loop
        // stops at the first error, and the message names the entry and its profile.
        if (!kShader.kCode.empty())
            continue;
        std::string kError;
        if (!GpuEffectCompileShader(kHlsl, kShader, kError))
        {
            kErrors += (kErrors.empty() ? "" : "\n") + kShader.kEntry + " (" + kShader.kProfile + "): " + kError;
            return false;
        }
    }
    return true;
}

bool GpuEffectStoreWrite(const GpuEffectModel& kModel, uint64_t uiHash, std::vector<uint8_t>& kOut)
{
    // The store is appended behind whatever kOut already holds, and this mark lets a failure
    // remove just the new part.
    const size_t uStart = kOut.size();
    StoreWriter kWriter(kOut);
    kWriter.U32(GpuEffectStore::MAGIC);
    kWriter.U32(GpuEffectStore::VERSION);
    kWriter.U64(uiHash);
    kWriter.U32(uint32_t(kModel.SamplerBlocks().size()));
    for (const GpuEffectSamplerBlock& k : kModel.SamplerBlocks())
        WriteStates(kWriter, k.kStates);
    kWriter.U32(uint32_t(kModel.Parameters().size()));
    for (const auto& p : kModel.Parameters())
        WriteNode(kWriter, kModel, *p, false);
    kWriter.U32(uint32_t(kModel.Shaders().size()));
    for (const GpuEffectShader& k : kModel.Shaders())
    {
        kWriter.U32(k.uiStage);
        kWriter.Text(k.kProfile);
        kWriter.Text(k.kEntry);
        kWriter.U32(uint32_t(k.kArguments.size()));
        for (const std::string& kArgument : k.kArguments)
            kWriter.Text(kArgument);
        kWriter.Bytes(k.kCode.data(), k.kCode.size());
    }
    kWriter.U32(uint32_t(kModel.Techniques().size()));
    for (const auto& pTechnique : kModel.Techniques())
    {
        kWriter.Text(pTechnique->kName);
        WriteAnnotations(kWriter, kModel, pTechnique->kAnnotations);
        kWriter.U32(uint32_t(pTechnique->kPasses.size()));
        for (const auto& pPass : pTechnique->kPasses)
        {
            kWriter.Text(pPass->kName);
            WriteAnnotations(kWriter, kModel, pPass->kAnnotations);
            kWriter.U32(pPass->uiVertexShader);
            kWriter.U32(pPass->uiPixelShader);
            WriteStates(kWriter, pPass->kStates);
        }
    }
    // Stores above 2147483647 bytes are given up, and kOut is cut back to its length on entry.
    if (kOut.size() - uStart > 0x7FFFFFFFu)
    {
        kOut.resize(uStart);
        return false;
    }
    return true;
}

bool GpuEffectStoreIsStore(const void* pvData, size_t uBytes)
{
    // Looks at the first four bytes and no further, so true says nothing about the version or the
    // rest of the data.
    if (!pvData || uBytes < 4)
        return false;
    StoreReader kReader(pvData, uBytes);
    return kReader.U32() == GpuEffectStore::MAGIC;
}

bool GpuEffectStoreHash(const void* pvData, size_t uBytes, uint64_t& uiHash)
{
    uiHash = 0;
    if (!pvData)
        return false;
    StoreReader kReader(pvData, uBytes);
    // The two reads happen in this order because || works from left to right. A buffer that is too
    // short reads as zeros, and the final Ok() makes the result false, so uiHash counts only when
    // true is returned.
    if (kReader.U32() != GpuEffectStore::MAGIC || kReader.U32() != GpuEffectStore::VERSION)
        return false;
    uiHash = kReader.U64();
    return kReader.Ok();
}

bool GpuEffectStoreRead(const void* pvData, size_t uBytes, GpuEffectModel& kModel, uint64_t& uiHash,
                        std::string& kErrors)
{
    kErrors.clear();
    uiHash = 0;
    if (!pvData || uBytes < GpuEffectStore::HEADER)
    {
        kErrors = "compiled effect: truncated header";
        return false;
    }
    StoreReader kReader(pvData, uBytes);
    if (kReader.U32() != GpuEffectStore::MAGIC)
    {
        kErrors = "compiled effect: not a compiled effect";
        return false;
    }
    const uint32_t uiVersion = kReader.U32();
    // Only an exact match is read. The fields carry no tags, so a layout change that kept the
    // number would have old stores read with the wrong fields.
    if (uiVersion != GpuEffectStore::VERSION)
    {
        kErrors = "compiled effect: layer version " + std::to_string(uiVersion) + ", expected " +
                  std::to_string(GpuEffectStore::VERSION);
        return false;
    }
    const uint64_t uiStoredHash = kReader.U64();
    ModelReader kModelReader(kReader, kModel, kErrors);
    if (!kModelReader.Run())
        return false;
    // Handed over after the whole store has been accepted, so a failed read leaves the hash at 0.
    uiHash = uiStoredHash;
    return true;
}
