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
        kProgram.akFills[uiBlock].push_back(kFill);
    }
}

// Binds the stage's block to its binding point and its samplers to the units of their registers.
void BindStage(const GpuGLFunctions& gl, const GpuShaderBlob& kBlob, GpuGLProgram& kProgram, uint32_t uiBlock)
{
    if (!kBlob.kBlockName.empty())
    {
        const GLuint uiIndex = gl.GetUniformBlockIndex(kProgram.uiName, kBlob.kBlockName.c_str());
        if (uiIndex != GL_INVALID_INDEX)
        {
            gl.UniformBlockBinding(kProgram.uiName, uiIndex, uiBlock);
            AddFills(kBlob, kProgram, uiBlock);
        }
    }
    for (const GpuShaderSampler& kSampler : kBlob.kSamplers)
    {
        const GLint iLocation = gl.GetUniformLocation(kProgram.uiName, kSampler.kName.c_str());
        if (iLocation < 0 || kSampler.uiRegister >= 16)
            continue;
        gl.Uniform1i(iLocation, GLint(kSampler.uiRegister));
        kProgram.kSamplerUnits.push_back(kSampler.uiRegister);
    }
}
} // namespace

int32_t GpuGLProgramCache::SemanticUsage(const char* pcName, size_t uLength)
{
    for (size_t u = 0; u < sizeof(s_apcSemantics) / sizeof(s_apcSemantics[0]); u++)
        if (strlen(s_apcSemantics[u]) == uLength && memcmp(s_apcSemantics[u], pcName, uLength) == 0)
            return int32_t(u);
    return -1;
}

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
        while (uEnd > 2 && acName[uEnd - 1] >= '0' && acName[uEnd - 1] <= '9')
            uEnd--;
        if (uEnd == size_t(iLength) || size_t(iLength) - uEnd > 2)
            continue;
        const int32_t iUsage = SemanticUsage(acName + 2, uEnd - 2);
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

const GpuGLProgram* GpuGLProgramCache::Get(const GpuGLShaderInfo& kVertex, const GpuGLShaderInfo& kPixel)
{
    const std::pair<uint64_t, uint64_t> kKey(kVertex.uiSerial, kPixel.uiSerial);
    auto itFound = m_kPrograms.find(kKey);
    if (itFound != m_kPrograms.end())
        return itFound->second.uiName ? &itFound->second : nullptr;
    const GpuGLFunctions& gl = m_kGL;
    GpuGLProgram& kProgram = m_kPrograms[kKey];
    const GLuint uiName = gl.CreateProgram();
    if (uiName == 0)
        return nullptr;
    gl.AttachShader(uiName, kVertex.uiObject);
    gl.AttachShader(uiName, kPixel.uiObject);
    gl.LinkProgram(uiName);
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
    gl.UseProgram(uiName);
    if (kVertex.pBlob)
        BindStage(gl, *kVertex.pBlob, kProgram, GpuGLProgram::BLOCK_VERTEX);
    if (kPixel.pBlob)
        BindStage(gl, *kPixel.pBlob, kProgram, GpuGLProgram::BLOCK_PIXEL);
    for (uint16_t u = 0; u < kPixel.uiFixedUnits; u++)
        kProgram.kSamplerUnits.push_back(u);
    kProgram.iPositionFix = gl.GetUniformLocation(uiName, "q_PositionFix");
    kProgram.iAlphaTest = gl.GetUniformLocation(uiName, "q_AlphaTest");
    return &kProgram;
}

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
    return kProgram;
}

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
        it = m_kPrograms.erase(it);
    }
}

void GpuGLProgramCache::Clear()
{
    for (auto& kEntry : m_kPrograms)
        if (kEntry.second.uiName)
            m_kGL.DeleteProgram(kEntry.second.uiName);
    m_kPrograms.clear();
    m_kDescribed.clear();
}

bool GpuGLAddDeviceUniforms(const std::string& kGlsl, uint32_t uiStage, std::string& kOut)
{
    const size_t uMain = kGlsl.find("\nvoid main()");
    const size_t uEnd = kGlsl.rfind('}');
    if (uMain == std::string::npos || uEnd == std::string::npos || uEnd < uMain)
        return false;
    std::string kDeclarations, kLines;
    if (uiStage == GpuShaderBlob::STAGE_VERTEX)
    {
        kDeclarations = "\nuniform vec4 q_PositionFix;\n";
        kLines = "    gl_Position.xy = (gl_Position.xy + q_PositionFix.xy * gl_Position.w) * vec2(1.0, "
                 "q_PositionFix.z);\n";
    }
    else if (kGlsl.find("o_COLOR0") != std::string::npos)
    {
        kDeclarations = "\nuniform ivec4 q_AlphaTest;\n";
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
    kOut.assign(kGlsl, 0, uMain);
    kOut += kDeclarations;
    kOut.append(kGlsl, uMain, uEnd - uMain);
    kOut += kLines;
    kOut.append(kGlsl, uEnd, std::string::npos);
    return true;
}
