#pragma once
// GL programs linked from a vertex and a pixel shader of the GL device, kept
// by the pair. A program knows where its vertex inputs are (by the names
// "a_<SEMANTIC><index>"), how the device's constant registers fill its two
// uniform blocks and which texture units it samples.
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/GpuGLShared.h"

struct GpuGLAttribute
{
    uint8_t uiUsage = 0;
    uint8_t uiIndex = 0;
    GLuint uiLocation = 0;
};

// Registers [uiRegister, uiRegister + uiCount) of one register set fill
// uiBytes bytes each at uiOffset + 16 k of a block.
struct GpuGLBlockFill
{
    uint8_t uiSet = 0;
    uint8_t uiBytes = 16;
    uint16_t uiRegister = 0;
    uint16_t uiCount = 0;
    uint32_t uiOffset = 0;
    // Where the constants are plain uniforms: the member's location (or -1)
    // and its GLSL kind (GpuShaderConstant::TYPE_*), which picks the setter.
    int32_t iLocation = -1;
    uint8_t uiType = 2;
};

struct GpuGLProgram
{
    enum : uint32_t
    {
        BLOCK_VERTEX = 0,
        BLOCK_PIXEL = 1
    };
    GLuint uiName = 0;
    // Never reused, unlike GL names and addresses.
    uint64_t uiSerial = 0;
    std::vector<GpuGLAttribute> kAttributes;
    uint32_t auiBlockSize[2] = {0, 0};
    std::vector<GpuGLBlockFill> akFills[2];
    std::vector<uint16_t> kSamplerUnits;
    // Blocks turned into plain uniforms, set in the program itself, with the
    // bytes last set (empty before the first set).
    bool abPlain[2] = {false, false};
    mutable std::vector<uint8_t> akPlainLast[2];
    // The device's own uniforms; -1 where the program has none.
    GLint iPositionFix = -1;
    GLint iAlphaTest = -1;
    GLint iClipPlanes = -1;
};

class GpuGLProgramCache
{
public:
    explicit GpuGLProgramCache(const GpuGLFunctions& kGL) : m_kGL(kGL) {}
    ~GpuGLProgramCache() { Clear(); }
    GpuGLProgramCache(const GpuGLProgramCache&) = delete;
    GpuGLProgramCache& operator=(const GpuGLProgramCache&) = delete;

    // The program of the pair, linked on first use; null when it does not
    // link (asked again, the failure is remembered), when a shader has no
    // object, or when no program object can be made (tried again next time).
    const GpuGLProgram* Get(const GpuGLShaderInfo& kVertex, const GpuGLShaderInfo& kPixel);
    // What the draw needs of a program linked elsewhere (the fixed function's):
    // its inputs, the device's uniforms and the units of the first uiUnits stages.
    const GpuGLProgram& Describe(GLuint uiProgram, uint16_t uiUnits);
    // Drops every program linked with that shader.
    void Forget(uint64_t uiSerial);
    // Deletes every program; the context must be current.
    void Clear();
    size_t Count() const { return m_kPrograms.size(); }

    // The active attributes of a linked program named "a_<SEMANTIC><index>".
    static void FindAttributes(const GpuGLFunctions& kGL, GLuint uiProgram, std::vector<GpuGLAttribute>& kOut);
    // The declaration usage of a semantic name ("POSITION" -> 0); -1 for others.
    static int32_t SemanticUsage(const char* pcName, size_t uLength);

private:
    const GpuGLFunctions& m_kGL;
    std::map<std::pair<uint64_t, uint64_t>, GpuGLProgram> m_kPrograms;
    std::map<GLuint, GpuGLProgram> m_kDescribed;
    uint64_t m_uiNextSerial = 1;
};

// A compiled program's GLSL with the device's own uniforms added: the vertex
// stage's "q_PositionFix" (x, y: clip-space shift per w; z: 1 or -1 to turn
// the picture over) and the pixel stage's "q_AlphaTest" (comparison 1-8, 0
// for off; reference 0-255). False when the text has no main function.
// The vertex stage also gets "q_ClipPlanes", the six user clip planes,
// written to gl_ClipDistance.
bool GpuGLAddDeviceUniforms(const std::string& kGlsl, uint32_t uiStage, std::string& kOut);
// The clip-plane uniform and outputs of every vertex program, and the lines
// at the end of its main function that fill them from gl_Position.
const char* GpuGLClipDeclarations();
const char* GpuGLClipLines();
// A constant block of scalars and vectors (and arrays of them) becomes a
// struct of plain uniforms under the same instance name: the GL sets those
// per draw far faster than it rebinds block storage. Other blocks stay.
void GpuGLPlainConstants(std::string& kGlsl, const std::string& kBlockName);
