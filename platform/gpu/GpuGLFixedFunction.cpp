/*
 * Turns fixed-function pipeline state into GLSL 330 shaders, caches them and feeds their uniforms.
 * FillKey reduces a GpuGLFixedState to a zero-padded byte Key holding what changes the shader
 * text; GenerateVertex and GenerateFragment write text from that Key alone, and Upload sends the
 * remaining values as uniforms at each use. Use covers a draw with no application shader: it finds
 * or builds a whole program, binds it and uploads. Half serves a draw with one application shader
 * by generating the opposite stage to fit that shader's varyings; the caller links the two and
 * then calls UploadHalf. Failed builds are cached as 0, so callers must check for it.
 */
#include "platform/gpu/GpuGLFixedFunction.h"
#include "platform/gpu/GpuGLProgramCache.h"

#include <SDL2/SDL.h>
#include <GL/glcorearb.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <unordered_map>
#include <vector>

namespace
{
// Stage operations and arguments in the device's numbering.
namespace Op
{
enum : uint32_t
{
    // Values run on from 1, so LERP is 26. FillKey accepts a stage operation by the range
    // SELECTARG1 to LERP, and OpText tests a run of four neighbours by range too, so the order
    // here matters as much as the names.
    DISABLE = 1, SELECTARG1, SELECTARG2, MODULATE, MODULATE2X, MODULATE4X, ADD, ADDSIGNED, ADDSIGNED2X, SUBTRACT,
    ADDSMOOTH, BLENDDIFFUSEALPHA, BLENDTEXTUREALPHA, BLENDFACTORALPHA, BLENDTEXTUREALPHAPM, BLENDCURRENTALPHA,
    PREMODULATE, MODULATEALPHA_ADDCOLOR, MODULATECOLOR_ADDALPHA, MODULATEINVALPHA_ADDCOLOR,
    MODULATEINVCOLOR_ADDALPHA, BUMPENVMAP, BUMPENVMAPLUMINANCE, DOTPRODUCT3, MULTIPLYADD, LERP,
};
}
namespace Arg
{
enum : uint32_t
{
    // An argument byte holds a source in its low four bits and modifiers above. For example 0x32
    // is TEXTURE with COMPLEMENT and ALPHAREPLICATE, which at stage 0 becomes "vec3((1.0 -
    // kTex0).a)" in a colour operation.
    DIFFUSE = 0, CURRENT = 1, TEXTURE = 2, TFACTOR = 3, SPECULAR = 4, TEMP = 5, CONSTANT = 6,
    SELECT_MASK = 0xF, COMPLEMENT = 0x10, ALPHAREPLICATE = 0x20,
};
}
// Texture-coordinate generation in the high half of TEXCOORDINDEX.
namespace Gen { enum : uint32_t { NONE = 0, NORMAL = 1, POSITION = 2, REFLECTION = 3 }; }
// A flag just above the low byte of the texture transform flags; that low byte carries the
// coordinate count.
constexpr uint32_t PROJECTED = 0x100;

// The layout behind GpuGLFixedKey's bytes.
struct Stage
{
    uint8_t ucColorOp, aucColorArgs[3];   // arg0, arg1, arg2
    uint8_t ucAlphaOp, aucAlphaArgs[3];
    uint8_t ucResult;                     // CURRENT or TEMP
    uint8_t ucSet, ucGen;
    uint8_t ucCount, ucProjected;         // texture transform
    uint8_t ucTextureType;                // GpuRType, 0 for none
    uint8_t ucSetComponents;              // of the input set the stage reads
    uint8_t ucPad;
};
// Every field is a single byte, so the struct has no padding and can be compared, hashed and
// copied as raw memory. State that changes the generated text must have a field here; otherwise
// two different states would share one program. State that changes only numbers belongs in Upload,
// because adding it here would multiply the programs for nothing.
struct Key
{
    // Stages after the first disabled one carry DISABLE as their operation and otherwise stay
    // zero, apart from coordinate fields a pixel shader needs. Unused state therefore cannot split
    // the cache.
    Stage akStages[GpuGLFixedState::STAGES];
    uint8_t aucLights[GpuGLFixedState::LIGHTS];   // GpuLightType, 0 for off
    uint8_t ucPretransformed, ucLighting, ucNormal, ucColor0, ucColor1, ucPSize, ucBlendWeights;
    uint8_t aucSources[4];   // diffuse, ambient, specular, emissive: 0 material, 1 colour 0, 2 colour 1
    uint8_t ucSpecular, ucLocalViewer, ucNormalize;
    uint8_t ucFog, ucFogTable, ucFogVertex, ucFogRange;
    uint8_t ucAlphaTest, ucAlphaFunc, ucPointSprite;
    // Stages whose coordinates the vertex stage writes although they draw
    // nothing: those a pixel shader reads.
    uint8_t ucCoordStages;
};
// MakeKey copies the whole struct into the public byte array, so a Key that outgrows it has to
// stop the build rather than overrun the copy.
static_assert(sizeof(Key) <= sizeof(GpuGLFixedKey::aucBytes));

// Render states are stored as 32-bit words even where they mean a float. The bits are copied, not
// converted: 0x3F800000 gives 1.0. Using memcpy avoids the aliasing rules a pointer cast would
// break.
float StateFloat(uint32_t uiBits)
{
    float f;
    std::memcpy(&f, &uiBits, sizeof(f));
    return f;
}

// Looks up a vertex element by usage and index, returning null when the vertex format lacks it.
// The first match wins, and the loop is bounded by the array size as well as by the count. The
// pointer refers into kState and lives no longer than it.
const GpuGLFixedInput* FindInput(const GpuGLFixedState& kState, uint8_t ucUsage, uint8_t ucIndex)
{
    for (uint32_t u = 0; u < kState.uiInputCount && u < GpuGLFixedState::INPUTS; ++u)
        if (kState.akInputs[u].Usage == ucUsage && kState.akInputs[u].UsageIndex == ucIndex)
            return &kState.akInputs[u];
    return nullptr;
}

// An argument needs the stage's texture when it names it.
bool NamesTexture(const uint8_t* pucArgs, uint32_t uiOp)
{
    // Argument 0 takes part only in the three-operand operations. Elsewhere it may hold a stale
    // TEXTURE value, which must not cause a texture fetch.
    const uint32_t uiFirst = (uiOp == Op::MULTIPLYADD || uiOp == Op::LERP) ? 0 : 1;
    for (uint32_t u = uiFirst; u < 3; ++u)
        if ((pucArgs[u] & Arg::SELECT_MASK) == Arg::TEXTURE)
            return true;
    // These two blends read the texture's alpha implicitly, so they need the fetch even when no
    // argument names the texture. OpText would otherwise refer to a kTex variable that was not
    // declared.
    return uiOp == Op::BLENDTEXTUREALPHA || uiOp == Op::BLENDTEXTUREALPHAPM;
}

void Append(std::string& kText, const char* pcFormat, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& kText, const char* pcFormat, ...)
{
    // One call can add at most 511 characters; longer output is cut without notice, which would
    // leave broken GLSL. Long constant blocks are therefore added with += and only lines needing
    // values come through here.
    char acLine[512];
    va_list kArgs;
    va_start(kArgs, pcFormat);
    const int iLength = vsnprintf(acLine, sizeof(acLine), pcFormat, kArgs);
    va_end(kArgs);
    if (iLength > 0)
        kText.append(acLine, size_t(iLength) < sizeof(acLine) ? size_t(iLength) : sizeof(acLine) - 1);
}

const char* SamplerType(uint8_t ucType)
{
    if (ucType == GpuRType::CUBETEXTURE)
        return "samplerCube";
    if (ucType == GpuRType::VOLUMETEXTURE)
        return "sampler3D";
    // A type other than cube or volume falls through to 2D. Callers declare a sampler only for a
    // nonzero type, and FillKey stores just the three known ones.
    return "sampler2D";
}

// An input vector padded as the fixed pipeline pads coordinates: a 1 after
// the last given component, zeros beyond it.
const char* PaddedSet(uint8_t ucComponents)
{
    // Returns a printf format with one %s for the attribute name, so the result must be used as a
    // format string. Two components give (u, v, 1, 0): the 1 in third place makes the matrix's
    // third row act as a translation for 2D coordinates.
    switch (ucComponents)
    {
    case 1:
        return "vec4(%s.x, 1.0, 0.0, 0.0)";
    case 2:
        return "vec4(%s.xy, 1.0, 0.0)";
    case 3:
        return "vec4(%s.xyz, 1.0)";
    default:
        return "%s";
    }
}

// A varying of a shader the fixed function meets: "v_<SEMANTIC><index>" of
// GLSL type float or vec2-4, with its interpolation qualifiers.
struct Varying
{
    std::string kQualifiers;
    std::string kType;
    std::string kSemantic;
    uint32_t uiIndex = 0;
};
using Varyings = std::vector<Varying>;

// The shader's outputs (bOutputs) or inputs named by semantic.
void ParseVaryings(const std::string& kSource, bool bOutputs, Varyings& kOut)
{
    // Compiled once, as building a regex is costly. "flat in vec4 v_TEXCOORD2;" yields the
    // qualifier "flat " with its trailing space, type vec4, semantic TEXCOORD and index 2. The
    // semantic must be upper case, so the generator's own v_kDiffuse or v_fFog can neither match
    // here nor collide with a parsed name.
    static const std::regex s_kDeclaration(
        "((?:(?:flat|smooth|noperspective|centroid)\\s+)*)(in|out)\\s+(float|vec2|vec3|vec4)\\s+v_([A-Z]+)([0-9]+)\\s*;");
    kOut.clear();
    for (std::sregex_iterator it(kSource.begin(), kSource.end(), s_kDeclaration), itEnd; it != itEnd; ++it)
    {
        const std::smatch& kMatch = *it;
        if ((kMatch[2] == "out") != bOutputs)
            continue;
        kOut.push_back(Varying{kMatch[1], kMatch[3], kMatch[4], uint32_t(std::stoul(kMatch[5]))});
    }
}

// Matches semantic and index exactly and returns null when the shader has no such varying. The
// pointer is into kList, so the list must not change while it is held.
const Varying* FindVarying(const Varyings& kList, const char* pcSemantic, uint32_t uiIndex)
{
    for (const Varying& kVarying : kList)
        if (kVarying.kSemantic == pcSemantic && kVarying.uiIndex == uiIndex)
            return &kVarying;
    return nullptr;
}

// Rebuilds the exact name the pattern was parsed from. Both halves of a program meet by varying
// name, so this spelling has to stay in step with the expression in ParseVaryings.
std::string VaryingName(const Varying& kVarying)
{
    return "v_" + kVarying.kSemantic + std::to_string(kVarying.uiIndex);
}

// A vec4 cut down to a varying's type, and a varying's value widened to a
// vec4 the way the pipeline fills missing components (zeros, w 1).
std::string FromVec4(const std::string& kType, const std::string& kValue)
{
    if (kType == "float")
        return kValue + ".x";
    if (kType == "vec2")
        return kValue + ".xy";
    if (kType == "vec3")
        return kValue + ".xyz";
    return kValue;
}

std::string ToVec4(const std::string& kType, const std::string& kValue)
{
    if (kType == "float")
        return "vec4(" + kValue + ", 0.0, 0.0, 1.0)";
    if (kType == "vec2")
        return "vec4(" + kValue + ", 0.0, 1.0)";
    if (kType == "vec3")
        return "vec4(" + kValue + ", 1.0)";
    return kValue;
}

uint32_t EnabledStages(const Key& k)
{
    // Counts up to the first DISABLE. An operation of 0 would count as enabled, which is why
    // FillKey writes DISABLE explicitly into the tail of the array instead of leaving it zeroed.
    uint32_t uiStages = 0;
    while (uiStages < GpuGLFixedState::STAGES && k.akStages[uiStages].ucColorOp != Op::DISABLE)
        ++uiStages;
    return uiStages;
}

// Stages whose texture coordinates the vertex stage writes.
uint32_t CoordStages(const Key& k)
{
    const uint32_t uiEnabled = EnabledStages(k);
    // The larger of two needs: the stages that blend, and the stages whose coordinates an
    // application pixel shader reads. With two enabled stages and a shader reading TEXCOORD3,
    // ucCoordStages is 4 and four coordinates are written.
    return k.ucCoordStages > uiEnabled ? k.ucCoordStages : uiEnabled;
}

// pkInputs: the pixel shader's inputs, which the vertex stage then writes in
// place of its own varyings.
void GenerateVertex(const Key& k, std::string& s, const Varyings* pkInputs = nullptr)
{
    const uint32_t uiCoordStages = CoordStages(k);
    s = "#version 330 core\n";
    if (k.ucPretransformed)
        s += "in vec4 a_POSITIONT0;\n";
    else
        s += "in vec4 a_POSITION0;\n";
    if (k.ucBlendWeights)
        s += "in vec4 a_BLENDWEIGHT0;\n";
    if (k.ucNormal)
        s += "in vec4 a_NORMAL0;\n";
    if (k.ucColor0)
        s += "in vec4 a_COLOR0;\n";
    if (k.ucColor1)
        s += "in vec4 a_COLOR1;\n";
    if (k.ucPSize)
        s += "in vec4 a_PSIZE0;\n";
    // Several stages may read the same coordinate set, and declaring an attribute twice would not
    // compile. FillKey masks the set to 0..7, so eight flags are enough.
    bool abSetDeclared[8] = {};
    for (uint32_t u = 0; u < uiCoordStages; ++u)
    {
        const Stage& kStage = k.akStages[u];
        if (kStage.ucGen == Gen::NONE && kStage.ucSetComponents && !abSetDeclared[kStage.ucSet])
        {
            abSetDeclared[kStage.ucSet] = true;
            Append(s, "in vec4 a_TEXCOORD%u;\n", kStage.ucSet);
        }
    }
    // Upload writes these arrays whole, with counts from GpuGLFixedState::STAGES and LIGHTS or a
    // plain 8, so the sizes in this text, those constants and Upload have to change together.
    // Uniforms a given shader leaves unused may be dropped by the linker; their location is then
    // -1, which GL ignores on upload.
    s += "uniform mat4 u_akWorldView[4];\n"
         "uniform mat4 u_akNormal[4];\n"
         "uniform mat4 u_kProjection;\n"
         "uniform mat4 u_akTextureMatrix[8];\n"
         "uniform vec4 u_kViewport;\n"      // x, y, width, height
         "uniform vec2 u_kDepthRange;\n"    // min z, max z
         "uniform vec4 u_akMaterial[4];\n"  // diffuse, ambient, specular, emissive
         "uniform float u_fPower;\n"
         "uniform vec4 u_kAmbient;\n"
         "uniform vec4 u_akLightDiffuse[8];\n"
         "uniform vec4 u_akLightSpecular[8];\n"
         "uniform vec4 u_akLightAmbient[8];\n"
         "uniform vec3 u_akLightPosition[8];\n"
         "uniform vec3 u_akLightDirection[8];\n"
         "uniform vec4 u_akLightAttenuation[8];\n"   // a0, a1, a2, range
         "uniform vec3 u_akLightSpot[8];\n"          // cos(theta / 2), cos(phi / 2), falloff
         "uniform vec4 u_kFog;\n"                    // end, 1 / (end - start), density, 0
         "uniform float u_fPointSize;\n"
         "uniform vec4 q_PositionFix;\n";           // half-pixel shift per w, 1 or -1 to turn over
    s += GpuGLClipDeclarations();
    // Before a pixel shader the fixed varyings are plain variables, copied
    // into the shader's inputs at the end.
    const char* pcOut = pkInputs ? "" : "out ";
    // The same names serve both modes, so the code below need not know whether it writes real
    // outputs or plain globals that are copied out at the end.
    Append(s, "%svec4 v_kDiffuse;\n%svec4 v_kSpecular;\n%sfloat v_fFog;\n", pcOut, pcOut, pcOut);
    for (uint32_t u = 0; u < uiCoordStages; ++u)
        Append(s, "%svec4 v_kTexCoord%u;\n", pcOut, u);
    // The conditional makes a temporary list, either a copy of the inputs or an empty one, and the
    // range loop keeps it alive to its end. Qualifiers and type are repeated from the pixel shader
    // because the two sides of the interface have to agree when linked.
    for (const Varying& kInput : pkInputs ? *pkInputs : Varyings())
        Append(s, "%sout %s %s;\n", kInput.kQualifiers.c_str(), kInput.kType.c_str(), VaryingName(kInput).c_str());

    s += "void main()\n{\n";
    // Absent vertex colours fall back to white diffuse and black specular, so a modulating stage
    // leaves the texture unchanged and the specular add contributes nothing.
    s += "    vec4 kColor0 = ";
    s += k.ucColor0 ? "a_COLOR0;\n" : "vec4(1.0);\n";
    s += "    vec4 kColor1 = ";
    s += k.ucColor1 ? "a_COLOR1;\n" : "vec4(0.0);\n";
    if (k.ucPretransformed)
    {
        // Screen pixels to clip space; q_PositionFix puts pixel centres on whole numbers.
        s += "    float fW = a_POSITIONT0.w != 0.0 ? 1.0 / a_POSITIONT0.w : 1.0;\n"
             "    vec2 kNdc = (a_POSITIONT0.xy - u_kViewport.xy) / u_kViewport.zw * 2.0 - 1.0;\n"
             "    float fDepth = u_kDepthRange.y != u_kDepthRange.x ?\n"
             "        (a_POSITIONT0.z - u_kDepthRange.x) / (u_kDepthRange.y - u_kDepthRange.x) : 0.0;\n"
             "    gl_Position = vec4(kNdc.x, -kNdc.y, fDepth, 1.0) * fW;\n"
             "    v_kDiffuse = kColor0;\n"
             "    v_kSpecular = kColor1;\n"
             "    vec3 kViewPos = vec3(0.0);\n"
             "    vec3 kViewNormal = vec3(0.0, 0.0, -1.0);\n";
    }
    else
    {
        s += "    vec4 kPosition = vec4(a_POSITION0.xyz, 1.0);\n";
        s += k.ucNormal ? "    vec3 kNormal = a_NORMAL0.xyz;\n" : "    vec3 kNormal = vec3(0.0);\n";
        if (k.ucBlendWeights)
        {
            // The vertex carries one weight fewer than there are matrices; the last weight is
            // whatever remains of 1. With weights 0.5 and 0.3 the third matrix gets 0.2. FillKey
            // limits ucBlendWeights to three, so the last index stays within the four-element
            // array.
            s += "    float afWeights[4];\n"
                 "    float fLast = 1.0;\n";
            for (uint32_t u = 0; u < k.ucBlendWeights; ++u)
                Append(s, "    afWeights[%u] = a_BLENDWEIGHT0[%u];\n    fLast -= afWeights[%u];\n", u, u, u);
            Append(s, "    afWeights[%u] = fLast;\n", k.ucBlendWeights);
            s += "    vec3 kViewPos = vec3(0.0);\n"
                 "    vec3 kViewNormal = vec3(0.0);\n";
            // The bound is inclusive because there is one more matrix than there are stored
            // weights. Normals are blended with their own matrices and may come out shorter than
            // unit length unless normalizing is enabled.
            Append(s,
                   "    for (int i = 0; i <= %u; ++i)\n    {\n"
                   "        kViewPos += afWeights[i] * (u_akWorldView[i] * kPosition).xyz;\n"
                   "        kViewNormal += afWeights[i] * mat3(u_akNormal[i]) * kNormal;\n    }\n",
                   k.ucBlendWeights);
        }
        else
        {
            s += "    vec3 kViewPos = (u_akWorldView[0] * kPosition).xyz;\n"
                 "    vec3 kViewNormal = mat3(u_akNormal[0]) * kNormal;\n";
        }
        // A vertex without a normal has a zero vector here. Normalizing it would give NaN, so it
        // is left at zero; N.L is then 0 and the vertex receives ambient light only.
        if (k.ucNormalize)
            s += "    if (dot(kViewNormal, kViewNormal) > 0.0)\n        kViewNormal = normalize(kViewNormal);\n";
        // Depth is stretched from the range 0..w to the -w..w that GL clips against: z = 0 becomes
        // -w and z = w stays w. It is done before the divide, so it holds at any w.
        s += "    gl_Position = u_kProjection * vec4(kViewPos, 1.0);\n"
             "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";

        if (k.ucLighting)
        {
            // The order must match u_akMaterial, which Upload fills as diffuse, ambient, specular,
            // emissive, and also aucSources in the Key, since one index selects from all three.
            static const char* const s_apcNames[4] = {"kMatDiffuse", "kMatAmbient", "kMatSpecular", "kMatEmissive"};
            for (uint32_t u = 0; u < 4; ++u)
            {
                const char* pcSource = k.aucSources[u] == 1 ? "kColor0" : k.aucSources[u] == 2 ? "kColor1" : nullptr;
                if (pcSource)
                    Append(s, "    vec4 %s = %s;\n", s_apcNames[u], pcSource);
                else
                    Append(s, "    vec4 %s = u_akMaterial[%u];\n", s_apcNames[u], u);
            }
            s += "    vec3 kAmbientSum = u_kAmbient.rgb;\n"
                 "    vec3 kDiffuseSum = vec3(0.0);\n"
                 "    vec3 kSpecularSum = vec3(0.0);\n";
            // Vectors are in view space with the eye at the origin and looking along +z, so the
            // direction to a distant viewer is the constant (0, 0, -1). The local viewer uses the
            // real direction, falling back to the constant for a vertex exactly at the eye.
            if (k.ucLocalViewer)
                s += "    vec3 kToEye = dot(kViewPos, kViewPos) > 0.0 ? -normalize(kViewPos) : vec3(0.0, 0.0, -1.0);\n";
            else
                s += "    vec3 kToEye = vec3(0.0, 0.0, -1.0);\n";
            // Lights are unrolled at generation time from the types in the Key, so the shader has
            // no branches on light type. Each light's code sits in its own braces, which lets the
            // local names repeat.
            for (uint32_t u = 0; u < GpuGLFixedState::LIGHTS; ++u)
            {
                const uint8_t ucType = k.aucLights[u];
                if (!ucType)
                    continue;
                Append(s, "    {\n        vec3 kToLight;\n        float fAtten = 1.0;\n");
                if (ucType == GpuLightType::DIRECTIONAL)
                    Append(s, "        kToLight = -normalize(u_akLightDirection[%u]);\n", u);
                else
                {
                    // Beyond the range the light contributes nothing, and a zero denominator
                    // counts as full strength. With factors 1, 0 and 0.25 at distance 2 the result
                    // is 1 / (1 + 0 + 1) = 0.5. A vertex at the light's own position gets a zero
                    // direction rather than NaN.
                    Append(s,
                           "        vec3 kDelta = u_akLightPosition[%u] - kViewPos;\n"
                           "        float fDist = length(kDelta);\n"
                           "        kToLight = fDist > 0.0 ? kDelta / fDist : vec3(0.0);\n"
                           "        vec4 kAtt = u_akLightAttenuation[%u];\n"
                           "        float fDen = kAtt.x + kAtt.y * fDist + kAtt.z * fDist * fDist;\n"
                           "        fAtten = fDist > kAtt.w ? 0.0 : (fDen > 0.0 ? 1.0 / fDen : 1.0);\n",
                           u, u);
                    if (ucType == GpuLightType::SPOT)
                        Append(s,
                               "        vec3 kSpot = u_akLightSpot[%u];\n"
                               "        float fRho = dot(normalize(u_akLightDirection[%u]), -kToLight);\n"
                               "        if (fRho <= kSpot.y)\n            fAtten = 0.0;\n"
                               "        else if (fRho < kSpot.x)\n"
                               "            fAtten *= pow((fRho - kSpot.y) / (kSpot.x - kSpot.y), kSpot.z);\n",
                               u, u);
                }
                // Ambient light is attenuated but does not depend on the normal. This text reads
                // kToLight and fAtten, so it has to follow the branch that sets them.
                Append(s,
                       "        float fNdotL = max(dot(kViewNormal, kToLight), 0.0);\n"
                       "        kAmbientSum += fAtten * u_akLightAmbient[%u].rgb;\n"
                       "        kDiffuseSum += fAtten * fNdotL * u_akLightDiffuse[%u].rgb;\n",
                       u, u);
                if (k.ucSpecular)
                    Append(s,
                           "        vec3 kHalf = kToLight + kToEye;\n"
                           "        float fNdotH = dot(kHalf, kHalf) > 0.0 ? max(dot(kViewNormal, normalize(kHalf)), 0.0) : 0.0;\n"
                           "        if (fNdotL > 0.0 && u_fPower > 0.0)\n"
                           "            kSpecularSum += fAtten * pow(fNdotH, u_fPower) * u_akLightSpecular[%u].rgb;\n",
                           u);
                s += "    }\n";
            }
            // Alpha comes straight from the diffuse and specular materials, and lights do not
            // change it. Clamping per vertex keeps an overbright vertex from spreading values
            // above 1 across the triangle.
            s += "    v_kDiffuse = clamp(vec4(kMatEmissive.rgb + kMatAmbient.rgb * kAmbientSum +\n"
                 "                            kMatDiffuse.rgb * kDiffuseSum, kMatDiffuse.a), 0.0, 1.0);\n"
                 "    v_kSpecular = clamp(vec4(kMatSpecular.rgb * kSpecularSum, kMatSpecular.a), 0.0, 1.0);\n";
        }
        else
            s += "    v_kDiffuse = kColor0;\n    v_kSpecular = kColor1;\n";
    }

    // Fog factor per vertex; table fog is the fragment stage's.
    if (k.ucFog && !k.ucFogTable)
    {
        // A factor of 1 means no fog and 0 means full fog colour. If no vertex formula is
        // selected, the factor is taken from the alpha of the second vertex colour, or is 1 when
        // the vertex has none.
        if (k.ucFogVertex && !k.ucPretransformed)
        {
            s += k.ucFogRange ? "    float fFogDepth = length(kViewPos);\n" : "    float fFogDepth = abs(kViewPos.z);\n";
            // u_kFog.y is the reciprocal of the fog length. With start 10, end 50 and depth 20 the
            // factor is (50 - 20) * 0.025 = 0.75.
            if (k.ucFogVertex == GpuFog::LINEAR)
                s += "    v_fFog = clamp((u_kFog.x - fFogDepth) * u_kFog.y, 0.0, 1.0);\n";
            else if (k.ucFogVertex == GpuFog::EXP)
                s += "    v_fFog = clamp(exp(-u_kFog.z * fFogDepth), 0.0, 1.0);\n";
            else
                s += "    v_fFog = clamp(exp(-(u_kFog.z * fFogDepth) * (u_kFog.z * fFogDepth)), 0.0, 1.0);\n";
        }
        else
            s += k.ucColor1 ? "    v_fFog = a_COLOR1.a;\n" : "    v_fFog = 1.0;\n";
    }
    else
        s += "    v_fFog = 1.0;\n";

    // A size in the vertex replaces the render state for that vertex; otherwise the uniform
    // applies to the whole draw.
    if (k.ucPSize)
        s += "    gl_PointSize = a_PSIZE0.x;\n";
    else
        s += "    gl_PointSize = u_fPointSize;\n";

    // One coordinate is written per stage, not per set, because two stages may read the same set
    // with different matrices.
    for (uint32_t u = 0; u < uiCoordStages; ++u)
    {
        const Stage& kStage = k.akStages[u];
        std::string kSource;
        char acSet[32];
        switch (kStage.ucGen)
        {
        case Gen::NORMAL:
            kSource = "vec4(kViewNormal, 1.0)";
            break;
        case Gen::POSITION:
            kSource = "vec4(kViewPos, 1.0)";
            break;
        case Gen::REFLECTION:
            // Reflects the eye-to-vertex direction about the normal, which is opposite in sense to
            // kToEye used in lighting. Without a local viewer the direction is taken as +z for
            // every vertex.
            kSource = "vec4(reflect(" +
                      std::string(k.ucLocalViewer ? "(dot(kViewPos, kViewPos) > 0.0 ? normalize(kViewPos) : vec3(0.0, 0.0, 1.0))"
                                                  : "vec3(0.0, 0.0, 1.0)") +
                      ", kViewNormal), 1.0)";
            break;
        default:
            if (!kStage.ucSetComponents)
                kSource = "vec4(0.0, 0.0, 0.0, 1.0)";
            else
            {
                std::snprintf(acSet, sizeof(acSet), "a_TEXCOORD%u", kStage.ucSet);
                char acPadded[96];
                // The format string comes from PaddedSet, for example "vec4(%s.xy, 1.0, 0.0)" with
                // a_TEXCOORD1. It holds exactly one %s, or the call would read an argument that is
                // not there.
                std::snprintf(acPadded, sizeof(acPadded), PaddedSet(kStage.ucSetComponents), acSet);
                kSource = acPadded;
            }
            break;
        }
        // A count of 0 means the transform is off. Pretransformed vertices bypass the matrices as
        // well, whatever the count says.
        if (kStage.ucCount && !k.ucPretransformed)
            Append(s, "    v_kTexCoord%u = u_akTextureMatrix[%u] * %s;\n", u, u, kSource.c_str());
        else
            Append(s, "    v_kTexCoord%u = %s;\n", u, kSource.c_str());
    }
    // Each input the pixel shader declares must be written, or its value would be undefined. Known
    // semantics take the fixed result cut to the declared type; any other, such as a TEXCOORD
    // beyond the stages, gets zeros.
    for (const Varying& kInput : pkInputs ? *pkInputs : Varyings())
    {
        std::string kValue;
        if (kInput.kSemantic == "COLOR" && kInput.uiIndex < 2)
            kValue = kInput.uiIndex == 0 ? "v_kDiffuse" : "v_kSpecular";
        else if (kInput.kSemantic == "TEXCOORD" && kInput.uiIndex < uiCoordStages)
            kValue = "v_kTexCoord" + std::to_string(kInput.uiIndex);
        else if (kInput.kSemantic == "FOG")
            kValue = "vec4(v_fFog)";
        else
            kValue = "vec4(0.0)";
        Append(s, "    %s = %s;\n", VaryingName(kInput).c_str(), FromVec4(kInput.kType, kValue).c_str());
    }
    // These lines are added while gl_Position is still unshifted and not turned over; the
    // correction below comes last.
    s += GpuGLClipLines();
    // The shift is scaled by w so that it is a constant distance after the perspective divide. On
    // an 800-pixel-wide target a pixel spans 2 / 800, so a shift of 1 / 800 is half a pixel. The
    // shift is applied before y is turned over, so its sign is for the unturned image.
    s += "    gl_Position.xy = (gl_Position.xy + q_PositionFix.xy * gl_Position.w) * vec2(1.0, q_PositionFix.z);\n"
         "}\n";
}

// The vec4 value one argument names, complemented when asked.
std::string ArgValue(uint8_t ucArg, uint32_t uiStage)
{
    std::string kValue;
    switch (ucArg & Arg::SELECT_MASK)
    {
    case Arg::DIFFUSE:
        kValue = "v_kDiffuse";
        break;
    case Arg::CURRENT:
        kValue = "kCurrent";
        break;
    case Arg::TEXTURE:
        kValue = "kTex" + std::to_string(uiStage);
        break;
    case Arg::TFACTOR:
        kValue = "u_kTextureFactor";
        break;
    case Arg::SPECULAR:
        kValue = "v_kSpecular";
        break;
    case Arg::TEMP:
        kValue = "kTemp";
        break;
    case Arg::CONSTANT:
        kValue = "u_akStageConstant[" + std::to_string(uiStage) + "]";
        break;
    default:
        kValue = "vec4(0.0)";
        break;
    }
    // The complement covers the whole vec4, so Channel may afterwards take either .rgb or .a from
    // it. The brackets keep it a single term when OpText places it in a product.
    if (ucArg & Arg::COMPLEMENT)
        kValue = "(1.0 - " + kValue + ")";
    return kValue;
}

// The channel of an argument an operation reads: its alpha, or its colour
// (the alpha spread over it when replicated).
std::string Channel(uint8_t ucArg, uint32_t uiStage, bool bAlpha)
{
    // Alpha operations ignore ALPHAREPLICATE because they read .a anyway. Results are vec3 text
    // for colour and float text for alpha, and OpText relies on those types matching within an
    // expression.
    const std::string kValue = ArgValue(ucArg, uiStage);
    if (bAlpha)
        return kValue + ".a";
    if (ucArg & Arg::ALPHAREPLICATE)
        return "vec3(" + kValue + ".a)";
    return kValue + ".rgb";
}

// The expression of one operation for the colour or the alpha channel.
std::string OpText(uint32_t uiOp, const uint8_t* pucArgs, uint32_t uiStage, bool bAlpha)
{
    const std::string a0 = Channel(pucArgs[0], uiStage, bAlpha);
    const std::string a1 = Channel(pucArgs[1], uiStage, bAlpha);
    const std::string a2 = Channel(pucArgs[2], uiStage, bAlpha);
    const std::string kTexAlpha = "kTex" + std::to_string(uiStage) + ".a";
    switch (uiOp)
    {
    case Op::SELECTARG1:
    case Op::PREMODULATE:
        return a1;
    case Op::SELECTARG2:
        return a2;
    case Op::MODULATE:
        return a1 + " * " + a2;
    case Op::MODULATE2X:
        return "2.0 * " + a1 + " * " + a2;
    case Op::MODULATE4X:
        return "4.0 * " + a1 + " * " + a2;
    case Op::ADD:
        return a1 + " + " + a2;
    case Op::ADDSIGNED:
        return a1 + " + " + a2 + " - 0.5";
    // Both inputs at 0.75 give 2 * (1.5 - 0.5) = 2, which the caller clamps to 1. Operations here
    // do not clamp for themselves.
    case Op::ADDSIGNED2X:
        return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case Op::SUBTRACT:
        return a1 + " - " + a2;
    case Op::ADDSMOOTH:
        return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case Op::BLENDDIFFUSEALPHA:
        // The blends weight argument 1 by the alpha and argument 2 by the rest. GLSL's mix returns
        // its first operand at weight 0, hence a2 comes first.
        return "mix(" + a2 + ", " + a1 + ", v_kDiffuse.a)";
    case Op::BLENDTEXTUREALPHA:
        return "mix(" + a2 + ", " + a1 + ", " + kTexAlpha + ")";
    case Op::BLENDFACTORALPHA:
        return "mix(" + a2 + ", " + a1 + ", u_kTextureFactor.a)";
    case Op::BLENDCURRENTALPHA:
        return "mix(" + a2 + ", " + a1 + ", kCurrent.a)";
    // The first argument is taken as already multiplied by its alpha, so only the second is
    // scaled.
    case Op::BLENDTEXTUREALPHAPM:
        return a1 + " + " + a2 + " * (1.0 - " + kTexAlpha + ")";
    case Op::MULTIPLYADD:
        return a0 + " + " + a1 + " * " + a2;
    case Op::LERP:
        // Argument 0 is the weight, per channel for colour: 1 selects argument 1 and 0 selects
        // argument 2.
        return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    case Op::DOTPRODUCT3:
        return bAlpha ? "fDot" : "vec3(fDot)";
    default:
        break;
    }
    // The four operations that mix colour with alpha have no separate alpha meaning here and
    // multiply the two arguments. What remains, such as bump mapping, passes the current alpha on
    // unchanged.
    if (bAlpha)
        return uiOp >= Op::MODULATEALPHA_ADDCOLOR && uiOp <= Op::MODULATEINVCOLOR_ADDALPHA ? a1 + " * " + a2
                                                                                           : "kCurrent.a";
    // These operations use the alpha of argument 1 beside its colour, so it is fetched without
    // ALPHAREPLICATE handling. Adding this float to a vec3 applies it to all three channels.
    const std::string a1a = ArgValue(pucArgs[1], uiStage) + ".a";
    switch (uiOp)
    {
    case Op::MODULATEALPHA_ADDCOLOR:
        return a1 + " + " + a1a + " * " + a2;
    case Op::MODULATECOLOR_ADDALPHA:
        return a1 + " * " + a2 + " + " + a1a;
    case Op::MODULATEINVALPHA_ADDCOLOR:
        return "(1.0 - " + a1a + ") * " + a2 + " + " + a1;
    case Op::MODULATEINVCOLOR_ADDALPHA:
        return "(1.0 - " + a1 + ") * " + a2 + " + " + a1a;
    default:
        // Bump mapping perturbs nothing here: the stage passes the colour on.
        return "kCurrent.rgb";
    }
}

// pkOutputs: the vertex shader's outputs, from which the fixed varyings are
// then filled (white diffuse, black specular, no fog and (0, 0, 0, 1)
// coordinates where the shader writes none).
void GenerateFragment(const Key& k, std::string& s, const Varyings* pkOutputs = nullptr)
{
    const char* pcIn = pkOutputs ? "" : "in ";
    s = "#version 330 core\n";
    Append(s, "%svec4 v_kDiffuse;\n%svec4 v_kSpecular;\n%sfloat v_fFog;\n", pcIn, pcIn, pcIn);
    // u_kFog is declared in the vertex text as well; after linking it is a single uniform with one
    // location, so one upload serves both stages.
    s += "uniform vec4 u_kTextureFactor;\n"
        "uniform vec4 u_akStageConstant[8];\n"
        "uniform vec4 u_kFogColor;\n"
        "uniform vec4 u_kFog;\n"          // end, 1 / (end - start), density, 1 for depth from w
        "uniform float u_fAlphaRef;\n"
        "layout(location = 0) out vec4 o_kColor;\n";
    // Coordinates are declared for blending stages only. In a fixed program this equals what the
    // vertex stage writes, because ucCoordStages is 0 there.
    const uint32_t uiStages = EnabledStages(k);
    for (uint32_t u = 0; u < uiStages; ++u)
    {
        Append(s, "%svec4 v_kTexCoord%u;\n", pcIn, u);
        if (k.akStages[u].ucTextureType)
            Append(s, "uniform %s u_kTexture%u;\n", SamplerType(k.akStages[u].ucTextureType), u);
    }
    // Links one output of the application's vertex shader to the fixed variable it fills, with the
    // value used if that output is absent.
    struct Feed
    {
        const char* pcSemantic;
        uint32_t uiIndex;
        std::string kTarget;
        const char* pcDefault;
    };
    std::vector<Feed> kFeeds;
    if (pkOutputs)
    {
        kFeeds.push_back(Feed{"COLOR", 0, "v_kDiffuse", "vec4(1.0)"});
        kFeeds.push_back(Feed{"COLOR", 1, "v_kSpecular", "vec4(0.0)"});
        kFeeds.push_back(Feed{"FOG", 0, "v_fFog", "1.0"});
        for (uint32_t u = 0; u < uiStages; ++u)
            kFeeds.push_back(Feed{"TEXCOORD", u, "v_kTexCoord" + std::to_string(u), "vec4(0.0, 0.0, 0.0, 1.0)"});
        // Only outputs the vertex shader really has are declared as inputs, since an input that is
        // used but has no matching output fails to link. Outputs the fixed stages have no use for
        // are left out.
        for (const Feed& kFeed : kFeeds)
            if (const Varying* pkOutput = FindVarying(*pkOutputs, kFeed.pcSemantic, kFeed.uiIndex))
                Append(s, "%sin %s %s;\n", pkOutput->kQualifiers.c_str(), pkOutput->kType.c_str(),
                       VaryingName(*pkOutput).c_str());
    }
    s += "void main()\n{\n";
    // The list is filled only when pkOutputs is set, so the loop does nothing in a complete fixed
    // program and the dereference below cannot meet null.
    for (const Feed& kFeed : kFeeds)
    {
        const Varying* pkOutput = FindVarying(*pkOutputs, kFeed.pcSemantic, kFeed.uiIndex);
        std::string kValue = kFeed.pcDefault;
        // Fog is a float, unlike the other targets, so widening to vec4 would not compile; a
        // vector output supplies its x instead.
        if (pkOutput && kFeed.kTarget == "v_fFog")
            kValue = pkOutput->kType == "float" ? VaryingName(*pkOutput) : VaryingName(*pkOutput) + ".x";
        else if (pkOutput)
            kValue = ToVec4(pkOutput->kType, VaryingName(*pkOutput));
        Append(s, "    %s = %s;\n", kFeed.kTarget.c_str(), kValue.c_str());
    }
    // Stage 0 sees the diffuse colour as CURRENT, and with no enabled stage the diffuse colour is
    // the result. kTemp starts at zero, so reading it before a stage writes it is well defined.
    s += "    vec4 kCurrent = v_kDiffuse;\n"
         "    vec4 kTemp = vec4(0.0);\n";
    for (uint32_t u = 0; u < uiStages; ++u)
    {
        const Stage& kStage = k.akStages[u];
        // The fetch is emitted only if an operation reads the texture. The alpha side counts only
        // when enabled, as its arguments may be leftovers. This test must agree with what OpText
        // and ArgValue can name.
        const bool bTexture = NamesTexture(kStage.aucColorArgs, kStage.ucColorOp) ||
                              (kStage.ucAlphaOp != Op::DISABLE && NamesTexture(kStage.aucAlphaArgs, kStage.ucAlphaOp));
        Append(s, "    // stage %u\n    {\n", u);
        if (bTexture)
        {
            // Sampling with no texture bound is replaced by opaque black, so the operations still
            // have a defined input.
            if (!kStage.ucTextureType)
                Append(s, "        vec4 kTex%u = vec4(0.0, 0.0, 0.0, 1.0);\n", u);
            else
            {
                std::string kCoord = "v_kTexCoord" + std::to_string(u);
                // With point sprites each textured stage reads the position within the point in
                // place of its interpolated coordinate.
                if (k.ucPointSprite)
                    kCoord = "vec4(gl_PointCoord, 0.0, 1.0)";
                const bool b2D = kStage.ucTextureType == GpuRType::TEXTURE;
                // With no explicit count, 2D textures use two coordinates and cube or volume
                // textures three. The divisor in a projected lookup is the last counted component:
                // a count of 3 divides by z, a count of 4 by w.
                const uint8_t ucCount = kStage.ucCount ? kStage.ucCount : (b2D ? 2 : 3);
                static const char* const s_apcLast = "xyzw";
                if (kStage.ucProjected && ucCount >= 2)
                    Append(s, "        vec4 kCoord = %s / %s.%c;\n", kCoord.c_str(), kCoord.c_str(),
                           s_apcLast[ucCount - 1]);
                else
                    Append(s, "        vec4 kCoord = %s;\n", kCoord.c_str());
                Append(s, "        vec4 kTex%u = texture(u_kTexture%u, kCoord.%s);\n", u, u, b2D ? "xy" : "xyz");
            }
        }
        // Subtracting 0.5 and scaling by 4 is the dot product of both inputs expanded from 0..1 to
        // -1..1. Two inputs of (1.0, 0.5, 0.5) give 4 * 0.25 = 1. It is held in a variable because
        // colour and alpha both use it.
        if (kStage.ucColorOp == Op::DOTPRODUCT3)
            Append(s, "        float fDot = clamp(4.0 * dot(%s - 0.5, %s - 0.5), 0.0, 1.0);\n",
                   Channel(kStage.aucColorArgs[1], u, false).c_str(), Channel(kStage.aucColorArgs[2], u, false).c_str());
        const std::string kColor = OpText(kStage.ucColorOp, kStage.aucColorArgs, u, false);
        std::string kAlpha;
        // A dot product in the colour operation fills alpha too, overriding the stage's own alpha
        // operation.
        if (kStage.ucColorOp == Op::DOTPRODUCT3)
            kAlpha = "fDot";
        else if (kStage.ucAlphaOp == Op::DISABLE)
            kAlpha = "kCurrent.a";
        else
            kAlpha = OpText(kStage.ucAlphaOp, kStage.aucAlphaArgs, u, true);
        // Colour and alpha are computed into one temporary before anything is stored, so the alpha
        // expression still sees the previous kCurrent. Clamping here means each stage starts from
        // values in 0..1.
        Append(s, "        vec4 kResult = clamp(vec4(%s, %s), 0.0, 1.0);\n", kColor.c_str(), kAlpha.c_str());
        Append(s, "        %s = kResult;\n    }\n", kStage.ucResult == Arg::TEMP ? "kTemp" : "kCurrent");
    }
    if (k.ucSpecular)
        s += "    kCurrent.rgb = clamp(kCurrent.rgb + v_kSpecular.rgb, 0.0, 1.0);\n";
    if (k.ucFog)
    {
        // Table fog works per pixel and takes its depth from the fragment. gl_FragCoord.w holds 1
        // / w, so its reciprocal is the clip-space w, the eye depth under a perspective
        // projection.
        if (k.ucFogTable)
        {
            s += "    float fDepth = u_kFog.w != 0.0 ? 1.0 / gl_FragCoord.w : gl_FragCoord.z;\n";
            if (k.ucFogTable == GpuFog::LINEAR)
                s += "    float fFog = clamp((u_kFog.x - fDepth) * u_kFog.y, 0.0, 1.0);\n";
            else if (k.ucFogTable == GpuFog::EXP)
                s += "    float fFog = clamp(exp(-u_kFog.z * fDepth), 0.0, 1.0);\n";
            else
                s += "    float fFog = clamp(exp(-(u_kFog.z * fDepth) * (u_kFog.z * fDepth)), 0.0, 1.0);\n";
        }
        else
            s += "    float fFog = clamp(v_fFog, 0.0, 1.0);\n";
        // Only rgb is fogged; alpha reaches the test and the blend unit unchanged.
        s += "    kCurrent.rgb = mix(u_kFogColor.rgb, kCurrent.rgb, fFog);\n";
    }
    if (k.ucAlphaTest)
    {
        static const char* const s_apcTests[9] = {
            "false", "false", "fAlpha < u_fAlphaRef", "fAlpha == u_fAlphaRef", "fAlpha <= u_fAlphaRef",
            "fAlpha > u_fAlphaRef", "fAlpha != u_fAlphaRef", "fAlpha >= u_fAlphaRef", "true"};
        // The test compares 8-bit values, as the blend unit sees them.
        Append(s,
               "    float fAlpha = floor(clamp(kCurrent.a, 0.0, 1.0) * 255.0 + 0.5);\n"
               "    if (!(%s))\n        discard;\n",
               s_apcTests[k.ucAlphaFunc <= 8 ? k.ucAlphaFunc : 8]);
    }
    s += "    o_kColor = kCurrent;\n}\n";
}

// Also normalizes the state: settings without effect in the present combination are left at zero,
// so that equivalent states give equal keys. uiCoordStages is the number of coordinates a pixel
// shader reads, and 0 for a complete fixed program.
void FillKey(const GpuGLFixedState& kState, Key& k, uint32_t uiCoordStages = 0)
{
    // Keys are compared byte by byte, so each field not written below must have a known value.
    std::memset(&k, 0, sizeof(k));
    static const uint32_t s_auiNoStates[GpuRS::COUNT] = {};
    const uint32_t* rs = kState.puiRenderStates ? kState.puiRenderStates : s_auiNoStates;
    const GpuGLFixedInput* pkPositionT = FindInput(kState, GpuDeclUsage::POSITIONT, 0);
    k.ucPretransformed = pkPositionT != nullptr;
    k.ucNormal = FindInput(kState, GpuDeclUsage::NORMAL, 0) != nullptr;
    k.ucColor0 = FindInput(kState, GpuDeclUsage::COLOR, 0) != nullptr;
    k.ucColor1 = FindInput(kState, GpuDeclUsage::COLOR, 1) != nullptr;
    k.ucPSize = FindInput(kState, GpuDeclUsage::PSIZE, 0) != nullptr;
    k.ucPointSprite = rs[GpuRS::POINTSPRITEENABLE] != 0;
    // Pretransformed vertices are already on the screen, so blending, lighting and normalizing
    // stay off for them however the render states are set.
    if (!k.ucPretransformed)
    {
        const GpuGLFixedInput* pkWeights = FindInput(kState, GpuDeclUsage::BLENDWEIGHT, 0);
        const uint32_t uiBlend = rs[GpuRS::VERTEXBLEND];
        if (pkWeights && uiBlend >= GpuVBF::WEIGHTS1 && uiBlend <= GpuVBF::WEIGHTS3)
            k.ucBlendWeights = uint8_t(uiBlend < pkWeights->Components ? uiBlend : pkWeights->Components);
        k.ucLighting = rs[GpuRS::LIGHTING] != 0;
        k.ucNormalize = rs[GpuRS::NORMALIZENORMALS] != 0;
    }
    if (k.ucLighting)
    {
        // Light types enter the key by slot, so the same lights in a different order make a
        // different program. A null slot or an unknown type counts as off.
        for (uint32_t u = 0; u < GpuGLFixedState::LIGHTS; ++u)
        {
            const GpuLight* pkLight = kState.apLights[u];
            if (pkLight && pkLight->Type >= GpuLightType::POINT && pkLight->Type <= GpuLightType::DIRECTIONAL)
                k.aucLights[u] = uint8_t(pkLight->Type);
        }
        static const uint32_t s_auiSourceStates[4] = {GpuRS::DIFFUSEMATERIALSOURCE, GpuRS::AMBIENTMATERIALSOURCE,
                                                      GpuRS::SPECULARMATERIALSOURCE, GpuRS::EMISSIVEMATERIALSOURCE};
        for (uint32_t u = 0; u < 4; ++u)
        {
            // A vertex colour is used only when the state asks for it and the vertex has it.
            // Otherwise the source stays 0, the material, which also applies to all four when
            // COLORVERTEX is off.
            const uint32_t uiSource = rs[GpuRS::COLORVERTEX] ? rs[s_auiSourceStates[u]] : GpuMCS::MATERIAL;
            if ((uiSource == GpuMCS::COLOR1 && k.ucColor0) || (uiSource == GpuMCS::COLOR2 && k.ucColor1))
                k.aucSources[u] = uint8_t(uiSource);
        }
        k.ucLocalViewer = rs[GpuRS::LOCALVIEWER] != 0;
    }
    k.ucSpecular = rs[GpuRS::SPECULARENABLE] != 0;
    if (rs[GpuRS::FOGENABLE])
    {
        k.ucFog = 1;
        const uint32_t uiTable = rs[GpuRS::FOGTABLEMODE], uiVertex = rs[GpuRS::FOGVERTEXMODE];
        // Table fog takes precedence: the vertex mode is recorded only when no table mode is set,
        // so it cannot split keys when it has no effect. Unknown modes count as none.
        k.ucFogTable = uint8_t(uiTable <= GpuFog::LINEAR ? uiTable : 0);
        if (!k.ucFogTable && !k.ucPretransformed)
        {
            k.ucFogVertex = uint8_t(uiVertex <= GpuFog::LINEAR ? uiVertex : 0);
            k.ucFogRange = k.ucFogVertex && rs[GpuRS::RANGEFOGENABLE] != 0;
        }
    }
    if (rs[GpuRS::ALPHATESTENABLE])
    {
        k.ucAlphaTest = 1;
        k.ucAlphaFunc = uint8_t(rs[GpuRS::ALPHAFUNC] <= GpuCmp::ALWAYS ? rs[GpuRS::ALPHAFUNC] : GpuCmp::ALWAYS);
    }

    // The coordinates a stage reads: its set or generated ones, transformed.
    const auto FillCoords = [&](Stage& kStage, const uint32_t* ss) {
        // The low bits choose the set and the high half the generator. For example 0x20001 is set
        // 1 with generator 2, view-space position.
        const uint32_t uiIndex = ss[GpuTSS::TEXCOORDINDEX];
        kStage.ucSet = uint8_t(uiIndex & 7);
        const uint32_t uiGen = uiIndex >> 16;
        kStage.ucGen = uint8_t(!k.ucPretransformed && uiGen <= Gen::REFLECTION ? uiGen : Gen::NONE);
        // For example 0x103 means three coordinates with projection. A count above 4 turns the
        // transform off.
        const uint32_t uiFlags = ss[GpuTSS::TEXTURETRANSFORMFLAGS];
        kStage.ucCount = uint8_t((uiFlags & 0xFF) <= 4 ? uiFlags & 0xFF : 0);
        kStage.ucProjected = (uiFlags & PROJECTED) != 0;
        // For generated coordinates the component count stays 0, so the vertex format does not
        // affect the key. A missing set also gives 0, which the generator turns into (0, 0, 0, 1),
        // while an element that reports 0 components is taken as having 4.
        if (kStage.ucGen == Gen::NONE)
        {
            const GpuGLFixedInput* pkSet = FindInput(kState, GpuDeclUsage::TEXCOORD, kStage.ucSet);
            kStage.ucSetComponents = pkSet ? uint8_t(pkSet->Components ? (pkSet->Components <= 4 ? pkSet->Components : 4) : 4) : 0;
        }
    };
    const uint32_t uiCoords = uiCoordStages < GpuGLFixedState::STAGES ? uiCoordStages : GpuGLFixedState::STAGES;
    k.ucCoordStages = uint8_t(uiCoords);
    for (uint32_t u = 0; u < GpuGLFixedState::STAGES; ++u)
    {
        Stage& kStage = k.akStages[u];
        const uint32_t* ss = kState.paauiStageStates ? kState.paauiStageStates[u] : nullptr;
        // A stage without state counts as disabled, and so does an operation outside the known
        // range.
        const uint32_t uiColorOp = ss ? ss[GpuTSS::COLOROP] : Op::DISABLE;
        if (uiColorOp < Op::SELECTARG1 || uiColorOp > Op::LERP)
        {
            // The first disabled stage ends the chain; later stages stay zero
            // but for the coordinates a pixel shader reads.
            for (uint32_t v = u; v < GpuGLFixedState::STAGES; ++v)
                k.akStages[v].ucColorOp = Op::DISABLE;
            // Only coordinate fields are filled for these stages. They are needed because the
            // vertex half must write what the pixel shader reads even where no fixed stage blends.
            for (uint32_t v = u; v < uiCoords && kState.paauiStageStates; ++v)
                FillCoords(k.akStages[v], kState.paauiStageStates[v]);
            break;
        }
        kStage.ucColorOp = uint8_t(uiColorOp);
        // The mask keeps the source and both modifiers and drops higher bits, so stray bits cannot
        // make otherwise equal keys differ.
        kStage.aucColorArgs[0] = uint8_t(ss[GpuTSS::COLORARG0] & 0x3F);
        kStage.aucColorArgs[1] = uint8_t(ss[GpuTSS::COLORARG1] & 0x3F);
        kStage.aucColorArgs[2] = uint8_t(ss[GpuTSS::COLORARG2] & 0x3F);
        const uint32_t uiAlphaOp = ss[GpuTSS::ALPHAOP];
        // An alpha operation outside the known range becomes DISABLE, which does not end the
        // chain: the stage still blends colour and passes the current alpha on.
        kStage.ucAlphaOp = uint8_t(uiAlphaOp >= Op::SELECTARG1 && uiAlphaOp <= Op::LERP ? uiAlphaOp : Op::DISABLE);
        kStage.aucAlphaArgs[0] = uint8_t(ss[GpuTSS::ALPHAARG0] & 0x3F);
        kStage.aucAlphaArgs[1] = uint8_t(ss[GpuTSS::ALPHAARG1] & 0x3F);
        kStage.aucAlphaArgs[2] = uint8_t(ss[GpuTSS::ALPHAARG2] & 0x3F);
        kStage.ucResult = ss[GpuTSS::RESULTARG] == Arg::TEMP ? Arg::TEMP : Arg::CURRENT;
        // The type of the bound texture decides the sampler type in the text, so binding a cube
        // map in place of a 2D texture selects a different program.
        const uint32_t uiType = kState.auiTextureTypes[u];
        if (uiType == GpuRType::TEXTURE || uiType == GpuRType::CUBETEXTURE || uiType == GpuRType::VOLUMETEXTURE)
            kStage.ucTextureType = uint8_t(uiType);
        FillCoords(kStage, ss);
    }
}
} // namespace

bool GpuGLFixedKey::operator==(const GpuGLFixedKey& kOther) const
{
    // Compares the whole array, including the part beyond Key, which is why MakeKey clears the
    // array first.
    return std::memcmp(aucBytes, kOther.aucBytes, sizeof(aucBytes)) == 0;
}

size_t GpuGLFixedKey::Hash() const
{
    // Each byte is xored in and the result multiplied, with unsigned overflow wrapping as
    // intended. It covers the same bytes as operator==, so equal keys hash alike.
    uint64_t uiHash = 1469598103934665603ull;
    for (uint8_t uc : aucBytes)
        uiHash = (uiHash ^ uc) * 1099511628211ull;
    return size_t(uiHash);
}

void GpuGLFixedFunction::MakeKey(const GpuGLFixedState& kState, GpuGLFixedKey& kKey)
{
    Key k;
    FillKey(kState, k);
    // The array may be larger than Key. Its tail must be zero, or equal states would compare
    // unequal and each draw could build another program.
    std::memset(kKey.aucBytes, 0, sizeof(kKey.aucBytes));
    std::memcpy(kKey.aucBytes, &k, sizeof(k));
}

void GpuGLFixedFunction::Generate(const GpuGLFixedKey& kKey, std::string& kVertex, std::string& kFragment)
{
    // Rebuilds the Key from its bytes by copying, which avoids alignment and aliasing trouble. No
    // varyings are passed, so the two texts use the fixed varying names and fit each other.
    Key k;
    std::memcpy(&k, kKey.aucBytes, sizeof(k));
    GenerateVertex(k, kVertex);
    GenerateFragment(k, kFragment);
}

namespace
{
// One list drives both the member declarations and the loading code. A new GL call is added here
// once, and its name without the "gl" prefix becomes the member name.
#define GPU_GL_FIXED_FUNCTIONS(X)                               \
    X(PFNGLCREATESHADERPROC, CreateShader)                      \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                      \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                    \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                        \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)              \
    X(PFNGLGETSHADERSOURCEPROC, GetShaderSource)                \
    X(PFNGLDELETESHADERPROC, DeleteShader)                      \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                    \
    X(PFNGLATTACHSHADERPROC, AttachShader)                      \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                        \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                      \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)            \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                    \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                          \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)          \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                            \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                            \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                            \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                          \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                          \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)

// Holds entry points for the context in use when Load ran. SDL may need a current GL context to
// resolve them, so the owner should be constructed with one current.
struct FixedGL
{
#define GPU_GL_MEMBER(Type, Name) Type Name = nullptr;
    GPU_GL_FIXED_FUNCTIONS(GPU_GL_MEMBER)
#undef GPU_GL_MEMBER

    bool Load()
    {
        bool bAll = true;
#define GPU_GL_LOAD(Type, Name)                                              \
    Name = reinterpret_cast<Type>(SDL_GL_GetProcAddress("gl" #Name));       \
    bAll = bAll && Name != nullptr;
        GPU_GL_FIXED_FUNCTIONS(GPU_GL_LOAD)
#undef GPU_GL_LOAD
        return bAll;
    }
};

// Locations of one program's uniforms (-1 for those it does not use).
struct Program
{
    GLuint uiName = 0;
    GLint iWorldView, iNormal, iProjection, iTextureMatrix, iViewport, iDepthRange, iMaterial, iPower, iAmbient;
    GLint iLightDiffuse, iLightSpecular, iLightAmbient, iLightPosition, iLightDirection, iLightAttenuation,
        iLightSpot;
    GLint iFog, iFogColor, iPointSize, iTextureFactor, iStageConstant, iAlphaRef, iPositionFix;
};

struct KeyHash
{
    size_t operator()(const GpuGLFixedKey& kKey) const { return kKey.Hash(); }
};

// Splits a packed colour with alpha in the top byte into floats in red, green, blue, alpha order.
// 0x80FF0000 gives (1, 0, 0, 0.502).
void ColorOf(uint32_t uiARGB, float* pf)
{
    pf[0] = float((uiARGB >> 16) & 0xFF) / 255.0f;
    pf[1] = float((uiARGB >> 8) & 0xFF) / 255.0f;
    pf[2] = float(uiARGB & 0xFF) / 255.0f;
    pf[3] = float(uiARGB >> 24) / 255.0f;
}

void CopyColor(const GpuColorValue& kColor, float* pf)
{
    pf[0] = kColor.r;
    pf[1] = kColor.g;
    pf[2] = kColor.b;
    pf[3] = kColor.a;
}

// Stands in for matrices the state leaves null. It is built once and shared; only the diagonal is
// written, so it relies on a new GpuMatrix starting at zero.
const GpuMatrix& Identity()
{
    static const GpuMatrix s_kIdentity = [] {
        GpuMatrix k;
        for (int i = 0; i < 4; ++i)
            k.m[i][i] = 1.0f;
        return k;
    }();
    return s_kIdentity;
}

// Row-vector order: a is applied first, then b, hence world times view. Sums are kept in double to
// limit rounding, and the result is a separate matrix, so passing the same one twice is fine.
GpuMatrix Multiply(const GpuMatrix& a, const GpuMatrix& b)
{
    GpuMatrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            double d = 0.0;
            for (int k = 0; k < 4; ++k)
                d += double(a.m[i][k]) * double(b.m[k][j]);
            r.m[i][j] = float(d);
        }
    return r;
}

// The inverse transpose of the upper 3x3, which carries normals; zero for a
// singular matrix.
GpuMatrix NormalMatrix(const GpuMatrix& a)
{
    const auto m = [&](int i, int j) { return double(a.m[i][j]); };
    const double c00 = m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1);
    const double c01 = m(1, 2) * m(2, 0) - m(1, 0) * m(2, 2);
    const double c02 = m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0);
    const double c10 = m(0, 2) * m(2, 1) - m(0, 1) * m(2, 2);
    const double c11 = m(0, 0) * m(2, 2) - m(0, 2) * m(2, 0);
    const double c12 = m(0, 1) * m(2, 0) - m(0, 0) * m(2, 1);
    const double c20 = m(0, 1) * m(1, 2) - m(0, 2) * m(1, 1);
    const double c21 = m(0, 2) * m(1, 0) - m(0, 0) * m(1, 2);
    const double c22 = m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0);
    const double dDet = m(0, 0) * c00 + m(0, 1) * c01 + m(0, 2) * c02;
    GpuMatrix r;
    // A singular matrix has no inverse, and dividing by zero would send infinities to the shader.
    // Zero normals simply receive no directional light.
    if (dDet == 0.0)
        return r;
    // The cofactor matrix over the determinant is the inverse transpose.
    const double ad[3][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = float(ad[i][j] / dDet);
    r.m[3][3] = 1.0f;
    return r;
}

// A point or direction (w 1 or 0) times a matrix.
void Transform(const GpuVector3& v, float fW, const GpuMatrix& a, float* pf)
{
    // Row 3 holds the translation, so a w of 0 leaves it out: directions turn with the view but do
    // not move. Writes three floats.
    for (int j = 0; j < 3; ++j)
        pf[j] = float(double(v.x) * a.m[0][j] + double(v.y) * a.m[1][j] + double(v.z) * a.m[2][j] +
                      double(fW) * a.m[3][j]);
}
} // namespace

struct GpuGLFixedFunction::Impl
{
    FixedGL gl;
    bool bLoaded = false;
    std::string kError;
    std::unordered_map<GpuGLFixedKey, Program, KeyHash> kPrograms;

    // Returns a shader the caller must delete, or 0 with the reason in kError after deleting the
    // failed object. The log is cut to 1023 characters.
    GLuint Compile(GLenum eType, const std::string& kSource)
    {
        const GLuint uiShader = gl.CreateShader(eType);
        const char* pcSource = kSource.c_str();
        gl.ShaderSource(uiShader, 1, &pcSource, nullptr);
        gl.CompileShader(uiShader);
        GLint iOk = 0;
        gl.GetShaderiv(uiShader, GL_COMPILE_STATUS, &iOk);
        if (!iOk)
        {
            char acLog[1024] = {};
            gl.GetShaderInfoLog(uiShader, sizeof(acLog) - 1, nullptr, acLog);
            kError = std::string(eType == GL_VERTEX_SHADER ? "vertex: " : "fragment: ") + acLog;
            gl.DeleteShader(uiShader);
            return 0;
        }
        return uiShader;
    }

    // Deletes whatever it created on each failing path, so false means nothing is left to release
    // and kProgram is untouched. On success the caller owns the program named in kProgram.
    bool Build(const GpuGLFixedKey& kKey, Program& kProgram)
    {
        std::string kVertex, kFragment;
        Generate(kKey, kVertex, kFragment);
        const GLuint uiVertex = Compile(GL_VERTEX_SHADER, kVertex);
        if (!uiVertex)
            return false;
        const GLuint uiFragment = Compile(GL_FRAGMENT_SHADER, kFragment);
        if (!uiFragment)
        {
            gl.DeleteShader(uiVertex);
            return false;
        }
        const GLuint uiProgram = gl.CreateProgram();
        gl.AttachShader(uiProgram, uiVertex);
        gl.AttachShader(uiProgram, uiFragment);
        gl.LinkProgram(uiProgram);
        // Deleting attached shaders only marks them; GL keeps them until the program goes. Doing
        // it before the status check covers success and failure alike.
        gl.DeleteShader(uiVertex);
        gl.DeleteShader(uiFragment);
        GLint iOk = 0;
        gl.GetProgramiv(uiProgram, GL_LINK_STATUS, &iOk);
        if (!iOk)
        {
            char acLog[1024] = {};
            gl.GetProgramInfoLog(uiProgram, sizeof(acLog) - 1, nullptr, acLog);
            kError = std::string("link: ") + acLog;
            gl.DeleteProgram(uiProgram);
            return false;
        }
        Locate(uiProgram, kProgram);
        return true;
    }

    // The program's uniforms; its samplers take the units of their stages.
    void Locate(GLuint uiProgram, Program& kProgram)
    {
        kProgram.uiName = uiProgram;
        const auto Find = [&](const char* pcName) { return gl.GetUniformLocation(uiProgram, pcName); };
        kProgram.iWorldView = Find("u_akWorldView");
        kProgram.iNormal = Find("u_akNormal");
        kProgram.iProjection = Find("u_kProjection");
        kProgram.iTextureMatrix = Find("u_akTextureMatrix");
        kProgram.iViewport = Find("u_kViewport");
        kProgram.iDepthRange = Find("u_kDepthRange");
        kProgram.iMaterial = Find("u_akMaterial");
        kProgram.iPower = Find("u_fPower");
        kProgram.iAmbient = Find("u_kAmbient");
        kProgram.iLightDiffuse = Find("u_akLightDiffuse");
        kProgram.iLightSpecular = Find("u_akLightSpecular");
        kProgram.iLightAmbient = Find("u_akLightAmbient");
        kProgram.iLightPosition = Find("u_akLightPosition");
        kProgram.iLightDirection = Find("u_akLightDirection");
        kProgram.iLightAttenuation = Find("u_akLightAttenuation");
        kProgram.iLightSpot = Find("u_akLightSpot");
        kProgram.iFog = Find("u_kFog");
        kProgram.iFogColor = Find("u_kFogColor");
        kProgram.iPointSize = Find("u_fPointSize");
        kProgram.iTextureFactor = Find("u_kTextureFactor");
        kProgram.iStageConstant = Find("u_akStageConstant");
        kProgram.iAlphaRef = Find("u_fAlphaRef");
        kProgram.iPositionFix = Find("q_PositionFix");
        // Uniform1i acts on the current program, so it must be bound first, and it stays bound on
        // return. Sampler units are stored in the program and need setting only once: u_kTexture3
        // reads unit 3.
        gl.UseProgram(uiProgram);
        for (uint32_t u = 0; u < GpuGLFixedState::STAGES; ++u)
        {
            const std::string kName = "u_kTexture" + std::to_string(u);
            const GLint iSampler = Find(kName.c_str());
            if (iSampler >= 0)
                gl.Uniform1i(iSampler, GLint(u));
        }
    }

    // The shader's varyings, read from its source once.
    const Varyings& VaryingsOf(uint64_t uiSerial, GLuint uiObject, bool bOutputs, std::string& kSignature)
    {
        auto itFound = kShaderVaryings.find(uiSerial);
        if (itFound == kShaderVaryings.end())
        {
            GLint iLength = 0;
            // The reported length includes the closing zero, so the buffer has room for it. The
            // zero ends up in the string but matches nothing in the pattern.
            gl.GetShaderiv(uiObject, GL_SHADER_SOURCE_LENGTH, &iLength);
            std::string kSource(size_t(iLength > 0 ? iLength : 0), '\0');
            if (iLength > 0)
                gl.GetShaderSource(uiObject, iLength, nullptr, kSource.data());
            ShaderVaryings kEntry;
            ParseVaryings(kSource, bOutputs, kEntry.kList);
            for (const Varying& kVarying : kEntry.kList)
                kEntry.kSignature += kVarying.kQualifiers + kVarying.kType + " " + VaryingName(kVarying) + ";";
            itFound = kShaderVaryings.emplace(uiSerial, std::move(kEntry)).first;
        }
        kSignature = itFound->second.kSignature;
        return itFound->second.kList;
    }

    struct ShaderVaryings
    {
        Varyings kList;
        std::string kSignature;
    };
    // Pairs the GL shader with a serial of its own. uiObject is 0 when compilation failed.
    struct HalfShader
    {
        GLuint uiObject = 0;
        uint64_t uiSerial = 0;
    };
    std::unordered_map<uint64_t, ShaderVaryings> kShaderVaryings;
    // By fixed key, stage and the shader's varyings.
    std::map<std::string, HalfShader> kHalves;
    // Uniform locations of programs the caller linked from a half and its own shader. Those
    // programs are not owned here, and the destructor leaves them alone.
    std::unordered_map<uint64_t, Program> kHalfPrograms;
    uint64_t uiHalves = 0;

    // Writes to whichever program is current, so p's program must be bound beforehand. Null
    // matrices, material, lights and state arrays are replaced by defaults, and uniforms that are
    // absent have location -1, which GL skips.
    void Upload(const Program& p, const GpuGLFixedState& kState)
    {
        static const uint32_t s_auiNoStates[GpuRS::COUNT] = {};
        const uint32_t* rs = kState.puiRenderStates ? kState.puiRenderStates : s_auiNoStates;
        const GpuMatrix& kView = kState.pView ? *kState.pView : Identity();
        const GpuMatrix& kProjection = kState.pProjection ? *kState.pProjection : Identity();
        GpuMatrix akWorldView[4], akNormal[4];
        for (uint32_t u = 0; u < 4; ++u)
        {
            akWorldView[u] = Multiply(kState.apWorld[u] ? *kState.apWorld[u] : Identity(), kView);
            akNormal[u] = NormalMatrix(akWorldView[u]);
        }
        // Matrices are stored by rows for row vectors. Passing them untransposed makes GL read the
        // rows as columns, so "matrix * vector" in the shader gives the same result as vector
        // times matrix here.
        gl.UniformMatrix4fv(p.iWorldView, 4, GL_FALSE, &akWorldView[0].m[0][0]);
        gl.UniformMatrix4fv(p.iNormal, 4, GL_FALSE, &akNormal[0].m[0][0]);
        gl.UniformMatrix4fv(p.iProjection, 1, GL_FALSE, &kProjection.m[0][0]);
        GpuMatrix akTexture[GpuGLFixedState::STAGES];
        for (uint32_t u = 0; u < GpuGLFixedState::STAGES; ++u)
            akTexture[u] = kState.apTexture[u] ? *kState.apTexture[u] : Identity();
        gl.UniformMatrix4fv(p.iTextureMatrix, GpuGLFixedState::STAGES, GL_FALSE, &akTexture[0].m[0][0]);

        const GpuViewport& kViewport = kState.kViewport;
        const float afViewport[4] = {float(kViewport.X), float(kViewport.Y),
                                     float(kViewport.Width ? kViewport.Width : 1),
                                     float(kViewport.Height ? kViewport.Height : 1)};
        gl.Uniform4fv(p.iViewport, 1, afViewport);
        gl.Uniform2f(p.iDepthRange, kViewport.MinZ, kViewport.MaxZ);
        // Half a pixel of the viewport (none without one) the way up of a
        // window; the device sets its own target's after this.
        const bool bSized = kViewport.Width && kViewport.Height;
        // An 800 by 600 viewport gives (1/800, -1/600), half a pixel right and down. The third
        // value of 1 leaves the image unturned.
        const float afPositionFix[4] = {bSized ? 1.0f / afViewport[2] : 0.0f, bSized ? -1.0f / afViewport[3] : 0.0f,
                                        1.0f, 0.0f};
        gl.Uniform4fv(p.iPositionFix, 1, afPositionFix);

        float afMaterial[4][4] = {};
        if (kState.pMaterial)
        {
            CopyColor(kState.pMaterial->Diffuse, afMaterial[0]);
            CopyColor(kState.pMaterial->Ambient, afMaterial[1]);
            CopyColor(kState.pMaterial->Specular, afMaterial[2]);
            CopyColor(kState.pMaterial->Emissive, afMaterial[3]);
            gl.Uniform1f(p.iPower, kState.pMaterial->Power);
        }
        else
            gl.Uniform1f(p.iPower, 0.0f);
        gl.Uniform4fv(p.iMaterial, 4, afMaterial[0]);
        float afColor[4];
        ColorOf(rs[GpuRS::AMBIENT], afColor);
        gl.Uniform4fv(p.iAmbient, 1, afColor);

        // Each active light reads its diffuse and ambient colours, so if both are absent the
        // program is unlit and the work of filling the arrays is skipped.
        if (p.iLightDiffuse >= 0 || p.iLightAmbient >= 0)
        {
            float afDiffuse[8][4] = {}, afSpecular[8][4] = {}, afAmbient[8][4] = {};
            float afPosition[8][3] = {}, afDirection[8][3] = {}, afAttenuation[8][4] = {}, afSpot[8][3] = {};
            for (uint32_t u = 0; u < GpuGLFixedState::LIGHTS; ++u)
            {
                const GpuLight* pkLight = kState.apLights[u];
                if (!pkLight)
                    continue;
                CopyColor(pkLight->Diffuse, afDiffuse[u]);
                CopyColor(pkLight->Specular, afSpecular[u]);
                CopyColor(pkLight->Ambient, afAmbient[u]);
                // The shader lights in view space, so positions and directions are taken there
                // once per upload. The world matrix plays no part, as lights are given in world
                // space.
                Transform(pkLight->Position, 1.0f, kView, afPosition[u]);
                Transform(pkLight->Direction, 0.0f, kView, afDirection[u]);
                afAttenuation[u][0] = pkLight->Attenuation0;
                afAttenuation[u][1] = pkLight->Attenuation1;
                afAttenuation[u][2] = pkLight->Attenuation2;
                afAttenuation[u][3] = pkLight->Range;
                // Theta and Phi are full cone angles, and the shader compares with cosines of half
                // of them. A Phi of 90 degrees gives cos(45) = 0.707.
                afSpot[u][0] = float(std::cos(double(pkLight->Theta) * 0.5));
                afSpot[u][1] = float(std::cos(double(pkLight->Phi) * 0.5));
                afSpot[u][2] = pkLight->Falloff;
            }
            gl.Uniform4fv(p.iLightDiffuse, 8, afDiffuse[0]);
            gl.Uniform4fv(p.iLightSpecular, 8, afSpecular[0]);
            gl.Uniform4fv(p.iLightAmbient, 8, afAmbient[0]);
            gl.Uniform3fv(p.iLightPosition, 8, afPosition[0]);
            gl.Uniform3fv(p.iLightDirection, 8, afDirection[0]);
            gl.Uniform4fv(p.iLightAttenuation, 8, afAttenuation[0]);
            gl.Uniform3fv(p.iLightSpot, 8, afSpot[0]);
        }

        // Linear fog as (end - d) * scale; equal start and end make a step at the end.
        const float fStart = StateFloat(rs[GpuRS::FOGSTART]), fEnd = StateFloat(rs[GpuRS::FOGEND]);
        const float fRange = fEnd - fStart;
        // Table fog reads eye depth (w) under a perspective projection, device depth otherwise.
        const bool bDepthFromW = kProjection.m[2][3] != 0.0f && kProjection.m[3][3] != 1.0f;
        // The large scale for an empty range sends the factor beyond 1 before the end and below 0
        // after it, and the shader's clamp makes the step.
        const float afFog[4] = {fEnd, fRange != 0.0f ? 1.0f / fRange : 1e30f, StateFloat(rs[GpuRS::FOGDENSITY]),
                                bDepthFromW ? 1.0f : 0.0f};
        gl.Uniform4fv(p.iFog, 1, afFog);
        ColorOf(rs[GpuRS::FOGCOLOR], afColor);
        gl.Uniform4fv(p.iFogColor, 1, afColor);
        gl.Uniform1f(p.iPointSize, StateFloat(rs[GpuRS::POINTSIZE]));
        ColorOf(rs[GpuRS::TEXTUREFACTOR], afColor);
        gl.Uniform4fv(p.iTextureFactor, 1, afColor);
        // Skipped unless a stage reads its CONSTANT. Without stage states the loop does not run
        // and zeros are sent.
        if (p.iStageConstant >= 0)
        {
            float afConstants[GpuGLFixedState::STAGES][4] = {};
            for (uint32_t u = 0; kState.paauiStageStates && u < GpuGLFixedState::STAGES; ++u)
                ColorOf(kState.paauiStageStates[u][GpuTSS::CONSTANT], afConstants[u]);
            gl.Uniform4fv(p.iStageConstant, GpuGLFixedState::STAGES, afConstants[0]);
        }
        // Kept in the 0..255 scale without dividing, to match the rounded alpha in the fragment
        // text.
        gl.Uniform1f(p.iAlphaRef, float(rs[GpuRS::ALPHAREF] & 0xFF));
    }
};

GpuGLFixedFunction::GpuGLFixedFunction() : m_pImpl(std::make_unique<Impl>())
{
    // On failure the object stays usable but inert: the calls that would reach GL return early,
    // and GetLastError gives the reason.
    m_pImpl->bLoaded = m_pImpl->gl.Load();
    if (!m_pImpl->bLoaded)
        m_pImpl->kError = "GL program entry points missing";
}

GpuGLFixedFunction::~GpuGLFixedFunction()
{
    // Without entry points nothing was created and the delete calls would be null. Otherwise the
    // GL context must still be current when this runs.
    if (!m_pImpl->bLoaded)
        return;
    for (auto& kEntry : m_pImpl->kPrograms)
        if (kEntry.second.uiName)
            m_pImpl->gl.DeleteProgram(kEntry.second.uiName);
    for (auto& kEntry : m_pImpl->kHalves)
        if (kEntry.second.uiObject)
            m_pImpl->gl.DeleteShader(kEntry.second.uiObject);
}

// Returns the GL program, left bound with its uniforms set, or 0 if it cannot be built. The first
// draw with a new state combination pays for compiling and linking; later ones cost a key, a
// lookup and the upload.
uint32_t GpuGLFixedFunction::Use(const GpuGLFixedState& kState)
{
    Impl& k = *m_pImpl;
    if (!k.bLoaded)
        return 0;
    GpuGLFixedKey kKey;
    MakeKey(kState, kKey);
    auto kFound = k.kPrograms.find(kKey);
    if (kFound == k.kPrograms.end())
    {
        Program kProgram;
        // A program that fails is remembered as 0, so it is not rebuilt every draw.
        if (!k.Build(kKey, kProgram))
            kProgram.uiName = 0;
        kFound = k.kPrograms.emplace(kKey, kProgram).first;
    }
    const Program& kProgram = kFound->second;
    if (!kProgram.uiName)
        return 0;
    k.gl.UseProgram(kProgram.uiName);
    k.Upload(kProgram, kState);
    return kProgram.uiName;
}

// Holds the latest failure and is not cleared by later successes. Meeting a cached failure again
// does not rewrite it, so it may describe a different state from the one just tried.
const std::string& GpuGLFixedFunction::GetLastError() const { return m_pImpl->kError; }

// Counts complete fixed programs, including those remembered as failed; halves are not included.
uint32_t GpuGLFixedFunction::GetProgramCount() const { return uint32_t(m_pImpl->kPrograms.size()); }

namespace
{
void GenerateHalfFor(const Key& k, bool bVertex, const Varyings& kShader, std::string& kHalf)
{
    if (bVertex)
        GenerateVertex(k, kHalf, &kShader);
    else
        GenerateFragment(k, kHalf, &kShader);
}

// Before a pixel shader the vertex stage writes the coordinates of every stage the shader reads.
uint32_t CoordStagesRead(const Varyings& kInputs)
{
    // The result is the highest index plus one, not a count: a shader reading TEXCOORD0 and
    // TEXCOORD3 gives 4. Indices beyond the fixed stages are ignored and later receive zeros from
    // GenerateVertex.
    uint32_t uiStages = 0;
    for (const Varying& kInput : kInputs)
        if (kInput.kSemantic == "TEXCOORD" && kInput.uiIndex < GpuGLFixedState::STAGES && kInput.uiIndex >= uiStages)
            uiStages = kInput.uiIndex + 1;
    return uiStages;
}
} // namespace

void GpuGLFixedFunction::GenerateHalf(const GpuGLFixedState& kState, bool bVertex, const std::string& kShaderSource,
                                      std::string& kHalf)
{
    Varyings kShader;
    // bVertex names the half to generate, so the given source is the opposite stage: inputs are
    // read from a pixel shader, outputs from a vertex shader.
    ParseVaryings(kShaderSource, !bVertex, kShader);
    Key k;
    FillKey(kState, k, bVertex ? CoordStagesRead(kShader) : 0);
    GenerateHalfFor(k, bVertex, kShader, kHalf);
}

// Returns a shader object for the caller to attach, which stays owned here and is deleted with
// this object. 0 means failure; *puiSerial is written whenever the lookup was reached, so a failed
// half has a serial too.
uint32_t GpuGLFixedFunction::Half(const GpuGLFixedState& kState, bool bVertex, uint64_t uiShaderSerial,
                                  uint32_t uiShaderObject, uint64_t* puiSerial)
{
    Impl& k = *m_pImpl;
    if (!k.bLoaded || !puiSerial)
        return 0;
    std::string kSignature;
    const Varyings& kShader = k.VaryingsOf(uiShaderSerial, uiShaderObject, !bVertex, kSignature);
    Key kKey;
    FillKey(kState, kKey, bVertex ? CoordStagesRead(kShader) : 0);
    // The raw key bytes may contain zeros, so the length is passed explicitly. They have a fixed
    // size, which keeps the stage letter and signature that follow from being confused with them.
    std::string kName(reinterpret_cast<const char*>(&kKey), sizeof(kKey));
    kName += bVertex ? 'v' : 'p';
    kName += kSignature;
    // The name includes the signature and not the shader's serial, so a second shader with the
    // same varyings finds the half already compiled.
    auto itFound = k.kHalves.find(kName);
    if (itFound == k.kHalves.end())
    {
        std::string kSource;
        GenerateHalfFor(kKey, bVertex, kShader, kSource);
        Impl::HalfShader kHalf;
        // Remembered when it fails too, so that it is not rebuilt every draw.
        kHalf.uiObject = k.Compile(bVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, kSource);
        // The top bit keeps halves apart from the device's shaders.
        kHalf.uiSerial = (uint64_t(1) << 63) | ++k.uiHalves;
        itFound = k.kHalves.emplace(std::move(kName), kHalf).first;
    }
    *puiSerial = itFound->second.uiSerial;
    return itFound->second.uiObject;
}

// The program must be current: Locate binds it on the first call for a serial, but later calls go
// straight to Upload. Upload also writes q_PositionFix, so a caller with its own value has to set
// it after this call.
void GpuGLFixedFunction::UploadHalf(uint64_t uiProgramSerial, uint32_t uiProgram, const GpuGLFixedState& kState)
{
    Impl& k = *m_pImpl;
    if (!k.bLoaded)
        return;
    // Locations are looked up once per linked program. The caller's serial is the key because a GL
    // name can come back for a different program after deletion, and stale locations would then be
    // used.
    auto itFound = k.kHalfPrograms.find(uiProgramSerial);
    if (itFound == k.kHalfPrograms.end())
    {
        Program kProgram;
        k.Locate(uiProgram, kProgram);
        itFound = k.kHalfPrograms.emplace(uiProgramSerial, kProgram).first;
    }
    k.Upload(itFound->second, kState);
}
