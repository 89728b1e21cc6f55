#pragma once
// The fixed-function pipeline on GL 3.3 core: GLSL 330 programs generated
// from the device's cached states, one per distinct key (the state values
// that change the program text), with the remaining values uploaded as
// uniforms before every draw. Vertex inputs are named "a_<SEMANTIC><index>"
// (a_POSITION0, a_POSITIONT0 for pre-transformed XYZRHW, a_BLENDWEIGHT0,
// a_NORMAL0, a_PSIZE0, a_COLOR0, a_COLOR1, a_TEXCOORD0..7), each a vec4 that
// the device feeds from its stream layout: colours as r, g, b, a in [0, 1].
// Texture stage i samples texture unit i through the uniform "u_kTexture<i>"
// (sampler2D, samplerCube or sampler3D by the bound texture's type).
// The output position is D3D's clip position with z moved from [0, 1] to
// GL's [-1, 1], then shifted and turned by "q_PositionFix" as the compiled
// programs are; Use sets it for a window-oriented target of the viewport's
// size, and a device drawing to a texture sets its own after that.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gpu/GpuRecords.h"
#include "platform/gpu/GpuTypes.h"

// One vertex input of the current declaration or FVF.
struct GpuGLFixedInput
{
    uint8_t Usage = 0;        // GpuDeclUsage
    uint8_t UsageIndex = 0;
    uint8_t Components = 0;   // 1-4: what the stream holds before GL pads it
};

// What the fixed-function pipeline reads of the device. Pointers refer to
// the device's own caches and must stay valid during the call; a null
// matrix is the identity, a null light is a disabled one.
struct GpuGLFixedState
{
    static constexpr uint32_t STAGES = 8;
    static constexpr uint32_t LIGHTS = 8;
    static constexpr uint32_t INPUTS = 16;

    const uint32_t* puiRenderStates = nullptr;                  // GpuRS::COUNT values
    const uint32_t (*paauiStageStates)[GpuTSS::COUNT] = nullptr; // STAGES rows
    uint32_t auiTextureTypes[STAGES] = {};   // GpuRType of the stage's texture, 0 for none

    const GpuMatrix* apWorld[4] = {};        // GpuTS::WORLD + 0..3
    const GpuMatrix* pView = nullptr;
    const GpuMatrix* pProjection = nullptr;
    const GpuMatrix* apTexture[STAGES] = {}; // GpuTS::TEXTURE0 + i
    const GpuLight* apLights[LIGHTS] = {};   // the enabled lights in index order
    const GpuMaterial* pMaterial = nullptr;
    GpuViewport kViewport;

    GpuGLFixedInput akInputs[INPUTS];
    uint32_t uiInputCount = 0;
};

// The values that select a program; equal keys give the same program text.
struct GpuGLFixedKey
{
    uint8_t aucBytes[160] = {};
    bool operator==(const GpuGLFixedKey& kOther) const;
    size_t Hash() const;
};

class GpuGLFixedFunction
{
public:
    // Needs the GL context current; it must stay current for every call and
    // the destructor, which deletes the programs.
    GpuGLFixedFunction();
    ~GpuGLFixedFunction();
    GpuGLFixedFunction(const GpuGLFixedFunction&) = delete;
    GpuGLFixedFunction& operator=(const GpuGLFixedFunction&) = delete;

    // The linked program for the state, bound with glUseProgram and its
    // uniforms uploaded; 0 when it cannot be built (GetLastError says why).
    uint32_t Use(const GpuGLFixedState& kState);
    const std::string& GetLastError() const;
    uint32_t GetProgramCount() const;

    // The fixed function's half of a program whose other half is a shader
    // (its serial and GL shader object): the vertex stage (bVertex) before a
    // pixel shader, or the pixel stage after a vertex shader. The half is a
    // compiled GL shader object whose varyings meet the shader's
    // "v_<SEMANTIC><index>" ones by semantic and type: COLOR0 and COLOR1 are
    // the diffuse and specular colours, TEXCOORDn the coordinates of stage n,
    // FOG0 the fog factor. 0 when it cannot be built; *puiSerial gets the
    // half's number, which no shader of the device has.
    uint32_t Half(const GpuGLFixedState& kState, bool bVertex, uint64_t uiShaderSerial, uint32_t uiShaderObject,
                  uint64_t* puiSerial);
    // Uploads the fixed function's uniforms into the bound program linked with
    // a half; uiProgramSerial names the program for good.
    void UploadHalf(uint64_t uiProgramSerial, uint32_t uiProgram, const GpuGLFixedState& kState);

    static void MakeKey(const GpuGLFixedState& kState, GpuGLFixedKey& kKey);
    // The GLSL 330 source of the half Half builds for a shader of that source.
    static void GenerateHalf(const GpuGLFixedState& kState, bool bVertex, const std::string& kShaderSource,
                             std::string& kHalf);
    // The GLSL 330 vertex and fragment sources of a key.
    static void Generate(const GpuGLFixedKey& kKey, std::string& kVertex, std::string& kFragment);

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
