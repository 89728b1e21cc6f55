/*
 * Links vertex and pixel shaders into GL programs on first use, stores them by the pair of shader
 * serials, and rewrites GLSL text so that such programs carry the uniforms the draw code sets. A
 * pair missing from the map is linked, its attributes are read back by name, and each stage's
 * constant table is turned into fills for its block or plain uniforms. The text functions work on
 * source before it is compiled and share names with the linking side: the q_ uniforms added to the
 * text are the ones looked up after linking, and a block turned into a struct keeps the instance
 * name BindStage searches for.
 */
#include "platform/gpu/GpuGLProgramCache.h"

#include <cstdlib>
#include <cstring>

#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuShaderBlob.h"
#include "platform/gpu/GpuTypes.h"

namespace
{
// Declaration usages by number, as vertex inputs name them.
const char* const s_apcSemantics[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",   "PSIZE",
                                      "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                      "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};

// Copies the register table into the program, so filling the block later does not need the blob.
// Fills are appended in the order of kConstants, and BindStage relies on that order to pair fill u
// with constant u. The location keeps its default of -1 here.
void AddFills(const GpuShaderBlob& kBlob, GpuGLProgram& kProgram, uint32_t uiBlock)
{
    kProgram.auiBlockSize[uiBlock] = kBlob.uiBlockSize;
    for (const GpuShaderConstant& kConstant : kBlob.kConstants)
    {
        GpuGLBlockFill kFill;
        kFill.uiSet = kConstant.uiSet;
        kFill.uiBytes = kConstant.uiBytesPerRegister;
        kFill.uiRegister = kConstant.uiRegister;
        kFill.uiCount = kConstant.uiRegisterCount;
        kFill.uiOffset = kConstant.uiOffset;
        kFill.uiType = kConstant.uiType;
        kProgram.akFills[uiBlock].push_back(kFill);
    }
}

// The instance name the compiler gives each stage's block.
const char* BlockInstance(const std::string& kBlockName)
{
    // The names must match the ones in the GLSL exactly. Null for another block name means that
    // GpuGLPlainConstants leaves it alone and BindStage has no plain uniforms to look for.
    if (kBlockName == "QVertexConstants")
        return "qvc";
    if (kBlockName == "QPixelConstants")
        return "qpc";
    return nullptr;
}

// Binds the stage's block to its binding point (or finds the locations of
// its plain uniforms) and its samplers to the units of their registers.
void BindStage(const GpuGLFunctions& gl, const GpuShaderBlob& kBlob, GpuGLProgram& kProgram, uint32_t uiBlock)
{
    if (!kBlob.kBlockName.empty())
    {
        // A block that GpuGLPlainConstants rewrote is no longer a uniform block, so its index
        // comes back invalid and the branch below takes the members one by one. A block the linker
        // found unused also gives an invalid index.
        const GLuint uiIndex = gl.GetUniformBlockIndex(kProgram.uiName, kBlob.kBlockName.c_str());
        if (uiIndex != GL_INVALID_INDEX)
        {
            // The stage number doubles as the binding point: 0 for the vertex block, 1 for the
            // pixel block.
            gl.UniformBlockBinding(kProgram.uiName, uiIndex, uiBlock);
            AddFills(kBlob, kProgram, uiBlock);
        }
        else if (const char* pcInstance = BlockInstance(kBlob.kBlockName))
        {
            AddFills(kBlob, kProgram, uiBlock);
            std::vector<GpuGLBlockFill>& kFills = kProgram.akFills[uiBlock];
            for (size_t u = 0; u < kFills.size() && u < kBlob.kConstants.size(); u++)
            {
                // Struct members are looked up by their full path, for example "qvc." followed by
                // the constant's name. A member the linker dropped yields -1, which stays in the
                // fill.
                const std::string kName = std::string(pcInstance) + "." + kBlob.kConstants[u].kName;
                kFills[u].iLocation = gl.GetUniformLocation(kProgram.uiName, kName.c_str());
            }
            kProgram.abPlain[uiBlock] = true;
        }
    }
    for (const GpuShaderSampler& kSampler : kBlob.kSamplers)
    {
        const GLint iLocation = gl.GetUniformLocation(kProgram.uiName, kSampler.kName.c_str());
        // Samplers that were optimised away have no location, and registers from 16 up get no
        // unit; neither is listed in kSamplerUnits.
        if (iLocation < 0 || kSampler.uiRegister >= 16)
            continue;
        // Uniform1i writes to the program in use, so the caller must have made this one current
        // first. Register and texture unit are the same number.
        gl.Uniform1i(iLocation, GLint(kSampler.uiRegister));
        kProgram.kSamplerUnits.push_back(kSampler.uiRegister);
    }
}
} // namespace

// The name need not end at uLength, since FindAttributes passes a piece of a longer string.
// Comparing lengths first keeps "POSITION" from matching "POSITIONT". The result is the place in
// the table, so the order of the entries matters: "TEXCOORD" gives 5.
int32_t GpuGLProgramCache::SemanticUsage(const char* pcName, size_t uLength)
{
    for (size_t u = 0; u < sizeof(s_apcSemantics) / sizeof(s_apcSemantics[0]); u++)
        if (strlen(s_apcSemantics[u]) == uLength && memcmp(s_apcSemantics[u], pcName, uLength) == 0)
            return int32_t(u);
    return -1;
}

// Replaces whatever kOut held. Attributes whose names do not fit the pattern are left out without
// an error, so built-in inputs such as gl_VertexID never appear in the list.
void GpuGLProgramCache::FindAttributes(const GpuGLFunctions& gl, GLuint uiProgram, std::vector<GpuGLAttribute>& kOut)
{
    kOut.clear();
    GLint iCount = 0;
    gl.GetProgramiv(uiProgram, GL_ACTIVE_ATTRIBUTES, &iCount);
    for (GLint i = 0; i < iCount; i++)
    {
        char acName[64] = {};
        GLsizei iLength = 0;
        GLint iSize = 0;
        GLenum eType = 0;
        gl.GetActiveAttrib(uiProgram, GLuint(i), sizeof(acName), &iLength, &iSize, &eType, acName);
        if (iLength < 3 || strncmp(acName, "a_", 2) != 0)
            continue;
        // "a_TEXCOORD12": the semantic, then its index in digits.
        size_t uEnd = size_t(iLength);
        // Walks back over the digits but never into the "a_" prefix. With "a_TEXCOORD12" the
        // length is 12 and uEnd stops at 10, leaving "TEXCOORD" as the semantic and "12" as the
        // index.
        while (uEnd > 2 && acName[uEnd - 1] >= '0' && acName[uEnd - 1] <= '9')
            uEnd--;
        // The index is required and has at most two digits, which keeps it within uint8_t.
        if (uEnd == size_t(iLength) || size_t(iLength) - uEnd > 2)
            continue;
        const int32_t iUsage = SemanticUsage(acName + 2, uEnd - 2);
        // The number used to enumerate active attributes is not their location, so the location is
        // asked for by name.
        const GLint iLocation = gl.GetAttribLocation(uiProgram, acName);
        if (iUsage < 0 || iLocation < 0)
            continue;
        GpuGLAttribute kAttribute;
        kAttribute.uiUsage = uint8_t(iUsage);
        kAttribute.uiIndex = uint8_t(atoi(acName + uEnd));
        kAttribute.uiLocation = GLuint(iLocation);
        kOut.push_back(kAttribute);
    }
}

// The returned pointer stays good while other pairs are added, because std::map does not move its
// entries; it ends with Forget for either shader or with Clear. Linking a new pair leaves that
// program in use, so the caller cannot count on the program it had bound before.
const GpuGLProgram* GpuGLProgramCache::Get(const GpuGLShaderInfo& kVertex, const GpuGLShaderInfo& kPixel)
{
    const std::pair<uint64_t, uint64_t> kKey(kVertex.uiSerial, kPixel.uiSerial);
    auto itFound = m_kPrograms.find(kKey);
    if (itFound != m_kPrograms.end())
        return itFound->second.uiName ? &itFound->second : nullptr;
    const GpuGLFunctions& gl = m_kGL;
    // A shader without its object (its text did not compile) links nothing.
    if (kVertex.uiObject == 0 || kPixel.uiObject == 0)
        return nullptr;
    // No program object is no verdict on the pair: the next ask tries again.
    const GLuint uiName = gl.CreateProgram();
    if (uiName == 0)
        return nullptr;
    // The entry is made before the link with uiName 0. If the link fails it stays that way, and
    // the lookup above then answers null without linking again until Forget or Clear removes it.
    GpuGLProgram& kProgram = m_kPrograms[kKey];
    gl.AttachShader(uiName, kVertex.uiObject);
    gl.AttachShader(uiName, kPixel.uiObject);
    gl.LinkProgram(uiName);
    // A linked program no longer needs its shader objects. Detaching them lets GL free a shader as
    // soon as it is deleted, instead of holding it for as long as the program lives.
    gl.DetachShader(uiName, kVertex.uiObject);
    gl.DetachShader(uiName, kPixel.uiObject);
    GLint iLinked = 0;
    gl.GetProgramiv(uiName, GL_LINK_STATUS, &iLinked);
    if (!iLinked)
    {
        gl.DeleteProgram(uiName);
        return nullptr;
    }
    kProgram.uiName = uiName;
    kProgram.uiSerial = m_uiNextSerial++;
    FindAttributes(gl, uiName, kProgram.kAttributes);
    // BindStage sets sampler uniforms through Uniform1i, which acts on the current program.
    gl.UseProgram(uiName);
    if (kVertex.pBlob)
        BindStage(gl, *kVertex.pBlob, kProgram, GpuGLProgram::BLOCK_VERTEX);
    if (kPixel.pBlob)
        BindStage(gl, *kPixel.pBlob, kProgram, GpuGLProgram::BLOCK_PIXEL);
    // A fixed-function pixel half lists its units by count: with uiFixedUnits 3, units 0, 1 and 2
    // are added.
    for (uint16_t u = 0; u < kPixel.uiFixedUnits; u++)
        kProgram.kSamplerUnits.push_back(u);
    kProgram.iPositionFix = gl.GetUniformLocation(uiName, "q_PositionFix");
    kProgram.iAlphaTest = gl.GetUniformLocation(uiName, "q_AlphaTest");
    kProgram.iClipPlanes = gl.GetUniformLocation(uiName, "q_ClipPlanes");
    return &kProgram;
}

// The program stays the property of whoever linked it: Clear drops the description but does not
// delete the GL name. The entry is built once per name, so uiUnits counts only on the first call.
// No block fills are made here.
const GpuGLProgram& GpuGLProgramCache::Describe(GLuint uiProgram, uint16_t uiUnits)
{
    auto itFound = m_kDescribed.find(uiProgram);
    if (itFound != m_kDescribed.end())
        return itFound->second;
    GpuGLProgram& kProgram = m_kDescribed[uiProgram];
    kProgram.uiName = uiProgram;
    kProgram.uiSerial = m_uiNextSerial++;
    FindAttributes(m_kGL, uiProgram, kProgram.kAttributes);
    for (uint16_t u = 0; u < uiUnits; u++)
        kProgram.kSamplerUnits.push_back(u);
    kProgram.iPositionFix = m_kGL.GetUniformLocation(uiProgram, "q_PositionFix");
    kProgram.iAlphaTest = m_kGL.GetUniformLocation(uiProgram, "q_AlphaTest");
    kProgram.iClipPlanes = m_kGL.GetUniformLocation(uiProgram, "q_ClipPlanes");
    return kProgram;
}

// The serial may stand on either side of the pair, and one shader can be in many pairs, so the
// whole map is walked. Remembered link failures go as well. Described programs are not touched.
void GpuGLProgramCache::Forget(uint64_t uiSerial)
{
    for (auto it = m_kPrograms.begin(); it != m_kPrograms.end();)
    {
        if (it->first.first != uiSerial && it->first.second != uiSerial)
        {
            ++it;
            continue;
        }
        if (it->second.uiName)
            m_kGL.DeleteProgram(it->second.uiName);
        // erase hands back the next entry; the erased iterator must not be advanced.
        it = m_kPrograms.erase(it);
    }
}

// The serial counter is not reset, so programs linked afterwards still differ from any seen
// before. Described programs are only forgotten, since their GL names are not owned here.
void GpuGLProgramCache::Clear()
{
    for (auto& kEntry : m_kPrograms)
        if (kEntry.second.uiName)
            m_kGL.DeleteProgram(kEntry.second.uiName);
    m_kPrograms.clear();
    m_kDescribed.clear();
}

const char* GpuGLClipDeclarations()
{
    return "uniform vec4 q_ClipPlanes[6];\nout float gl_ClipDistance[6];\n";
}

// With w = 2, a GL depth of -2 becomes 0 and a depth of 2 stays 2. The lines read gl_Position, so
// they must come after the shader has written it.
const char* GpuGLClipLines()
{
    // The planes act on the position in D3D's clip space, whose depth runs
    // from 0 to w; gl_Position has it in GL's -w to w by now.
    return "    vec4 qClip = vec4(gl_Position.xy, 0.5 * (gl_Position.z + gl_Position.w), gl_Position.w);\n"
           "    for (int qi = 0; qi < 6; qi++)\n"
           "        gl_ClipDistance[qi] = dot(qClip, q_ClipPlanes[qi]);\n";
}

// The declarations go in front of main and the lines before the last closing brace, so main must
// be the last function in the text. On failure kOut is left as it was. A pixel shader without
// o_COLOR0 is copied unchanged and still counts as success.
bool GpuGLAddDeviceUniforms(const std::string& kGlsl, uint32_t uiStage, std::string& kOut)
{
    const size_t uMain = kGlsl.find("\nvoid main()");
    const size_t uEnd = kGlsl.rfind('}');
    if (uMain == std::string::npos || uEnd == std::string::npos || uEnd < uMain)
        return false;
    std::string kDeclarations, kLines;
    if (uiStage == GpuShaderBlob::STAGE_VERTEX)
    {
        kDeclarations = std::string("\nuniform vec4 q_PositionFix;\n") + GpuGLClipDeclarations();
        // The clip lines come first, so the distances are measured on the position before it is
        // shifted or turned over. The shift is multiplied by w to survive the perspective divide:
        // a fix of 0.01 moves x by 0.01 after the divide, whatever w is.
        kLines = std::string(GpuGLClipLines()) +
                 "    gl_Position.xy = (gl_Position.xy + q_PositionFix.xy * gl_Position.w) * vec2(1.0, "
                 "q_PositionFix.z);\n";
    }
    else if (kGlsl.find("o_COLOR0") != std::string::npos)
    {
        kDeclarations = "\nuniform ivec4 q_AlphaTest;\n";
        // Alpha is rounded to a byte before the comparison: 0.5 becomes floor(127.5 + 0.5) = 128,
        // which passes comparison 5 (greater) against 127. Comparison 1 matches none of the cases
        // and ends in "qf == 8", which is false, so it discards every pixel; 8 keeps them all.
        kLines = "    if (q_AlphaTest.x != 0)\n"
                 "    {\n"
                 "        float qa = floor(clamp(o_COLOR0.a, 0.0, 1.0) * 255.0 + 0.5);\n"
                 "        float qr = float(q_AlphaTest.y);\n"
                 "        int qf = q_AlphaTest.x;\n"
                 "        bool qp = qf == 2 ? qa < qr : qf == 3 ? qa == qr : qf == 4 ? qa <= qr : qf == 5 ? qa > qr"
                 " : qf == 6 ? qa != qr : qf == 7 ? qa >= qr : qf == 8;\n"
                 "        if (!qp)\n"
                 "            discard;\n"
                 "    }\n";
    }
    kOut.reserve(kGlsl.size() + kDeclarations.size() + kLines.size());
    // The text is split at uMain and uEnd. The part before main, main without its last brace, and
    // the rest are copied around the two insertions.
    kOut.assign(kGlsl, 0, uMain);
    kOut += kDeclarations;
    kOut.append(kGlsl, uMain, uEnd - uMain);
    kOut += kLines;
    kOut.append(kGlsl, uEnd, std::string::npos);
    return true;
}

namespace
{
// Matrices and nested structs are missing from the list, so a block holding one stays a block.
bool IsPlainMemberType(const std::string& kType)
{
    // A bool constant comes as uint.
    static const char* const s_apcTypes[] = {"float", "vec2", "vec3", "vec4", "int",
                                             "ivec2", "ivec3", "ivec4", "bool", "uint"};
    for (const char* pcType : s_apcTypes)
        if (kType == pcType)
            return true;
    return false;
}

// The start of an explicit member offset, which a struct cannot carry.
size_t OffsetPrefix(const std::string& kLine, size_t uAt)
{
    static const char s_acLayout[] = "layout(offset = ";
    if (kLine.compare(uAt, sizeof(s_acLayout) - 1, s_acLayout) != 0)
        return uAt;
    const size_t uClose = kLine.find(") ", uAt);
    if (uClose == std::string::npos)
        return uAt;
    // Only a plain decimal offset is skipped. For "    layout(offset = 16) vec4 c1;" uAt is 4, the
    // digits are at 20 and 21, and the result is 24, where "vec4" starts. Anything else returns
    // uAt, and IsPlainMember then rejects the line because "layout(offset" is no type.
    for (size_t u = uAt + sizeof(s_acLayout) - 1; u < uClose; u++)
        if (kLine[u] < '0' || kLine[u] > '9')
            return uAt;
    return uClose + 2;
}

// "    TYPE NAME;" or "    TYPE NAME[N];", possibly after an offset.
bool IsPlainMember(const std::string& kLine)
{
    size_t uAt = kLine.find_first_not_of(' ');
    if (uAt == std::string::npos)
        return kLine.empty();
    uAt = OffsetPrefix(kLine, uAt);
    const size_t uSpace = kLine.find(' ', uAt);
    if (uSpace == std::string::npos || !IsPlainMemberType(kLine.substr(uAt, uSpace - uAt)))
        return false;
    // Further spaces, commas or comments after the name fail here, so lines with several
    // declarators or a trailing remark keep the whole block as it is.
    for (size_t u = uSpace + 1; u < kLine.size(); u++)
    {
        const char c = kLine[u];
        const bool bWord = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!bWord && c != '[' && c != ']' && c != ';')
            return false;
    }
    return kLine.back() == ';';
}
} // namespace

// Works in two passes: the first only checks, so every early return leaves kGlsl untouched, and
// the second builds the new text. Shader code that reads "qvc.name" needs no change, because the
// struct uniform takes over the instance name.
void GpuGLPlainConstants(std::string& kGlsl, const std::string& kBlockName)
{
    const char* pcInstance = BlockInstance(kBlockName);
    if (!pcInstance)
        return;
    const std::string kHead = " uniform " + kBlockName + "\n{\n";
    const size_t uHead = kGlsl.find(kHead);
    if (uHead == std::string::npos)
        return;
    const size_t uStart = kGlsl.rfind('\n', uHead);
    const size_t uLineStart = uStart == std::string::npos ? 0 : uStart + 1;
    // Only the block declaration itself ("layout(...) uniform NAME").
    if (kGlsl.compare(uLineStart, 7, "layout(") != 0)
        return;
    const std::string kTail = "\n} " + std::string(pcInstance) + ";\n";
    const size_t uBody = uHead + kHead.size();
    // uTail is the newline that ends the last member, so both loops below treat it as the end of
    // the final line.
    const size_t uTail = kGlsl.find(kTail, uBody);
    if (uTail == std::string::npos)
        return;
    for (size_t uLine = uBody; uLine < uTail;)
    {
        size_t uEnd = kGlsl.find('\n', uLine);
        if (uEnd == std::string::npos || uEnd > uTail)
            uEnd = uTail;
        if (!IsPlainMember(kGlsl.substr(uLine, uEnd - uLine)))
            return;
        uLine = uEnd + 1;
    }
    std::string kOut;
    kOut.reserve(kGlsl.size() + 32);
    kOut.assign(kGlsl, 0, uLineStart);
    kOut += "struct " + kBlockName + "\n{\n";
    for (size_t uLine = uBody; uLine < uTail;)
    {
        size_t uEnd = kGlsl.find('\n', uLine);
        if (uEnd == std::string::npos || uEnd > uTail)
            uEnd = uTail;
        const std::string kLine = kGlsl.substr(uLine, uEnd - uLine);
        const size_t uAt = kLine.find_first_not_of(' ');
        // Empty lines are dropped and offsets cut off; the other members keep their order and
        // names, which BindStage needs to find their locations.
        if (uAt != std::string::npos)
            kOut += "    " + kLine.substr(OffsetPrefix(kLine, uAt)) + "\n";
        uLine = uEnd + 1;
    }
    kOut += "};\nuniform " + kBlockName + " " + pcInstance + ";\n";
    kOut.append(kGlsl, uTail + kTail.size(), std::string::npos);
    kGlsl.swap(kOut);
}
