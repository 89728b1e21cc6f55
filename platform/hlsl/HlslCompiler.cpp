/*
 * Turns HLSL text into a stored blob of GLSL plus reflection data. HlslCompile drives the steps in
 * a fixed order: take the stage from the profile, rewrite the sampling calls, check the entry
 * point's parameters, build SPIR-V with glslang, then let GlslWriter rename and reflect through
 * SPIRV-Cross before it produces GLSL. GlslWriter fills a GpuShaderBlob owned by HlslCompile, and
 * its renaming has to come before the GLSL is produced because the names end up in that text. A
 * step that fails returns false and ends the run.
 */
#include "platform/hlsl/HlslCompiler.h"

// Defined ahead of the glslang headers so that their HLSL parts are switched on while they are
// read; after them it would have no effect.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gpu/GpuShaderBlob.h"
#include "platform/hlsl/HlslSamplingRewrite.h"

namespace
{
// glslang keeps process-wide tables; its own count makes nested use safe.
class GlslangProcess
{
public:
    // The two calls must be paired, so they are tied to a scope and the early returns in
    // CompileToSpirv release the tables as well.
    GlslangProcess() { glslang::InitializeProcess(); }
    ~GlslangProcess() { glslang::FinalizeProcess(); }
};

// Owns the SPIRV-Cross context. The parsed IR, the compiler, the resource lists and the returned
// strings belong to it, so it must outlive the GlslWriter that uses them, and nothing releases
// them one by one.
class CrossContext
{
public:
    CrossContext() { spvc_context_create(&m_pContext); }
    ~CrossContext()
    {
        if (m_pContext)
            spvc_context_destroy(m_pContext);
    }
    spvc_context Get() const { return m_pContext; }
    std::string LastError() const { return m_pContext ? spvc_context_get_last_error_string(m_pContext) : ""; }

private:
    spvc_context m_pContext = nullptr;
};

// Parses, links and translates one stage. If parsing or linking fails, the glslang log goes to
// kErrors. pcEntry must not be null, which HlslCompile ensures by putting "main" in its place.
bool CompileToSpirv(const std::string& kSource, const char* pcEntry, EShLanguage eStage, std::vector<uint32_t>& kSpirv,
                    std::string& kErrors)
{
    // Declared first and so destroyed last, after the shader and the program that work with the
    // process-wide tables.
    GlslangProcess kProcess;
    glslang::TShader kShader(eStage);
    // glslang keeps these pointers and makes no copy, so the text and its length must stay alive
    // until parse has run.
    const char* pcText = kSource.c_str();
    const int iLength = int(kSource.size());
    kShader.setStringsWithLengths(&pcText, &iLength, 1);
    kShader.setEntryPoint(pcEntry);
    kShader.setEnvInput(glslang::EShSourceHlsl, eStage, glslang::EShClientOpenGL, 100);
    kShader.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
    kShader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Keeps each stage variable's semantic, by which stages and vertex
    // declarations are matched.
    kShader.setEnvTargetHlslFunctionality1();
    // The source need not state bindings or locations, so glslang assigns the absent ones. They
    // are read back later: locations by NameStageVariables, bindings by CollectSamplers.
    kShader.setAutoMapBindings(true);
    kShader.setAutoMapLocations(true);
    const EShMessages eMessages = EShMessages(EShMsgSpvRules | EShMsgReadHlsl);
    if (!kShader.parse(GetDefaultResources(), 100, false, eMessages))
    {
        kErrors = kShader.getInfoLog();
        return false;
    }
    // Declared after kShader because it refers to it: destruction runs in reverse, so the program
    // goes before its shader, as glslang requires.
    glslang::TProgram kProgram;
    kProgram.addShader(&kShader);
    if (!kProgram.link(eMessages))
    {
        kErrors = kProgram.getInfoLog();
        return false;
    }
    glslang::TIntermediate* pIntermediate = kProgram.getIntermediate(eStage);
    // Checked apart from the link result so that an absent entry point is reported by its name.
    if (!pIntermediate || pIntermediate->getNumEntryPoints() < 1)
    {
        kErrors = std::string("entry point not found: ") + pcEntry;
        return false;
    }
    glslang::GlslangToSpv(*pIntermediate, kSpirv);
    return !kSpirv.empty();
}

// "TEXCOORD3" -> ("TEXCOORD", 3); a missing index is 0.
void SplitSemantic(const char* pcSemantic, std::string& kName, uint32_t& uiIndex)
{
    // Both results are reset first, so a null semantic yields an empty name, which
    // NameStageVariables takes as the sign to skip the variable.
    kName.clear();
    uiIndex = 0;
    size_t u = pcSemantic ? std::strlen(pcSemantic) : 0;
    // Walks back from the end over the digits: for "TEXCOORD3" u is 9 and uDigits stops at 8.
    size_t uDigits = u;
    while (uDigits > 0 && pcSemantic[uDigits - 1] >= '0' && pcSemantic[uDigits - 1] <= '9')
        --uDigits;
    // HLSL semantics ignore case, so "texcoord3" and "TEXCOORD3" must both give TEXCOORD for the
    // stages to match.
    for (size_t v = 0; v < uDigits; ++v)
    {
        const char c = pcSemantic[v];
        kName.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    }
    // At most three digits are read, which keeps the index at 999 or below and the sum free of
    // overflow.
    for (size_t v = uDigits; v < u && v < uDigits + 3; ++v)
        uiIndex = uiIndex * 10 + uint32_t(pcSemantic[v] - '0');
}

// Converts the SPIR-V of one stage to GLSL and records its attributes, constants and samplers in
// the blob. An instance serves one Run, since the flag and the list gathered on the way are not
// reset. It borrows the context, the blob and the error string, so all three must outlive it.
class GlslWriter
{
public:
    GlslWriter(spvc_context pContext, uint32_t uiStage, GpuShaderBlob& kBlob, std::string& kErrors)
        : m_pContext(pContext), m_uiStage(uiStage), m_kBlob(kBlob), m_kErrors(kErrors)
    {
    }

    // The blob is filled step by step and may be half complete when a later step fails, so its
    // content counts only after a true result.
    bool Run(const std::vector<uint32_t>& kSpirv)
    {
        // TAKE_OWNERSHIP hands the IR to the compiler, so pIr must not be used once the compiler
        // exists.
        spvc_parsed_ir pIr = nullptr;
        if (spvc_context_parse_spirv(m_pContext, kSpirv.data(), kSpirv.size(), &pIr) != SPVC_SUCCESS ||
            spvc_context_create_compiler(m_pContext, SPVC_BACKEND_GLSL, pIr, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                         &m_pCompiler) != SPVC_SUCCESS)
            return Fail(spvc_context_get_last_error_string(m_pContext));
        spvc_compiler_options pOptions = nullptr;
        spvc_compiler_create_compiler_options(m_pCompiler, &pOptions);
        // Options have an effect only once they are installed, and that must happen before the
        // compile call.
        spvc_compiler_options_set_uint(pOptions, SPVC_COMPILER_OPTION_GLSL_VERSION, 330);
        spvc_compiler_options_set_bool(pOptions, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_install_compiler_options(m_pCompiler, pOptions);
        if (spvc_compiler_create_shader_resources(m_pCompiler, &m_pResources) != SPVC_SUCCESS)
            return Fail(spvc_context_get_last_error_string(m_pContext));
        // These steps change names and decorations inside the compiler, and the compile call
        // writes out whatever state they leave. The chain stops at the first failure, which keeps
        // that step's message.
        if (!NameStageVariables() || !CollectConstants() || !CollectSamplers())
            return false;
        const char* pcGlsl = nullptr;
        if (spvc_compiler_compile(m_pCompiler, &pcGlsl) != SPVC_SUCCESS)
            return Fail(spvc_context_get_last_error_string(m_pContext));
        // The text belongs to the context, so it is copied into the blob, where AddEpilogue can
        // edit it.
        m_kBlob.kGlsl = pcGlsl;
        return AddEpilogue();
    }

private:
    // Returns false in every case, so a caller can report and leave in one statement. The text is
    // copied at once, which is why passing the c_str() of a temporary works.
    bool Fail(const char* pcText)
    {
        m_kErrors = pcText ? pcText : "unknown error";
        return false;
    }

    // The results are reset first, so a failed query leaves an empty list. The array belongs to
    // the resources object and must not be freed.
    bool List(spvc_resource_type eType, const spvc_reflected_resource*& pList, size_t& uCount)
    {
        pList = nullptr;
        uCount = 0;
        return spvc_resources_get_resource_list_for_type(m_pResources, eType, &pList, &uCount) == SPVC_SUCCESS;
    }

    // Relies on setEnvTargetHlslFunctionality1 in CompileToSpirv, which puts the semantics into
    // the SPIR-V.
    const char* Semantic(spvc_variable_id uiId) const
    {
        return spvc_compiler_get_decoration_string(m_pCompiler, uiId, SpvDecorationUserSemantic);
    }

    // Vertex inputs become attributes named by semantic; the outputs of the
    // vertex stage and the inputs of the pixel stage take one name per
    // semantic, so that the two stages link.
    bool NameStageVariables()
    {
        const spvc_reflected_resource* pList;
        size_t uCount;
        if (!List(SPVC_RESOURCE_TYPE_STAGE_INPUT, pList, uCount))
            return Fail("no stage inputs");
        for (size_t u = 0; u < uCount; ++u)
        {
            std::string kName;
            uint32_t uiIndex;
            SplitSemantic(Semantic(pList[u].id), kName, uiIndex);
            // Without a semantic there is nothing to match by, so the variable keeps its name and
            // its location.
            if (kName.empty())
                continue;
            if (m_uiStage == GpuShaderBlob::STAGE_VERTEX)
            {
                GpuShaderAttribute kAttribute;
                kAttribute.kSemantic = kName;
                kAttribute.uiIndex = uint8_t(uiIndex);
                // The attribute's location stays in the GLSL and is recorded here, so that a
                // vertex declaration can reach it by semantic. TEXCOORD1 is named a_TEXCOORD1.
                kAttribute.uiLocation =
                    uint8_t(spvc_compiler_get_decoration(m_pCompiler, pList[u].id, SpvDecorationLocation));
                m_kBlob.kAttributes.push_back(kAttribute);
                spvc_compiler_set_name(m_pCompiler, pList[u].id, ("a_" + kName + std::to_string(uiIndex)).c_str());
            }
            else
            {
                // Each stage is compiled alone, so its automatic locations need not agree with
                // those of the other stage. Dropping them leaves the name as the link: TEXCOORD0
                // is v_TEXCOORD0 on both sides.
                spvc_compiler_unset_decoration(m_pCompiler, pList[u].id, SpvDecorationLocation);
                spvc_compiler_set_name(m_pCompiler, pList[u].id, ("v_" + kName + std::to_string(uiIndex)).c_str());
            }
        }
        if (!List(SPVC_RESOURCE_TYPE_STAGE_OUTPUT, pList, uCount))
            return Fail("no stage outputs");
        for (size_t u = 0; u < uCount; ++u)
        {
            std::string kName;
            uint32_t uiIndex;
            SplitSemantic(Semantic(pList[u].id), kName, uiIndex);
            if (kName.empty())
                continue;
            if (m_uiStage == GpuShaderBlob::STAGE_PIXEL)
            {
                // Pixel outputs keep their location, which selects the colour output in GL; COLOR1
                // becomes o_COLOR1.
                spvc_compiler_set_name(m_pCompiler, pList[u].id, ("o_" + kName + std::to_string(uiIndex)).c_str());
                continue;
            }
            spvc_compiler_unset_decoration(m_pCompiler, pList[u].id, SpvDecorationLocation);
            // Only index 0 is the clip position; POSITION1 is passed on as v_POSITION1.
            // AddEpilogue reads the flag after the GLSL has been produced.
            if (kName == "POSITION" && uiIndex == 0)
            {
                // The DX9 position output is an ordinary output to the front
                // end; the epilogue copies it to gl_Position.
                spvc_compiler_set_name(m_pCompiler, pList[u].id, "q_Position");
                m_bCopyPosition = true;
            }
            else
                spvc_compiler_set_name(m_pCompiler, pList[u].id, ("v_" + kName + std::to_string(uiIndex)).c_str());
        }
        return true;
    }

    // Fills the block name, the block size and the constant table from the one uniform block. A
    // shader without a block is valid and leaves these fields as they were.
    bool CollectConstants()
    {
        const spvc_reflected_resource* pList;
        size_t uCount;
        if (!List(SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, pList, uCount))
            return Fail("no uniform buffers");
        if (uCount > 1)
            return Fail("constant buffers other than the globals are not supported");
        if (uCount == 0)
            return true;
        const spvc_type_id uiBlockType = pList[0].base_type_id;
        // Both stages' blocks live in one GL program, so they must differ by name.
        m_kBlob.kBlockName = m_uiStage == GpuShaderBlob::STAGE_VERTEX ? "QVertexConstants" : "QPixelConstants";
        // The type's name becomes the block name in GLSL, while the variable's name set below
        // becomes the instance name in front of each member.
        spvc_compiler_set_name(m_pCompiler, uiBlockType, m_kBlob.kBlockName.c_str());
        spvc_compiler_set_name(m_pCompiler, pList[0].id, m_uiStage == GpuShaderBlob::STAGE_VERTEX ? "qvc" : "qpc");
        spvc_type pBlock = spvc_compiler_get_type_handle(m_pCompiler, uiBlockType);
        size_t uBlockSize = 0;
        spvc_compiler_get_declared_struct_size(m_pCompiler, pBlock, &uBlockSize);
        if (uBlockSize > GpuShaderBlob::MAX_BLOCK)
            return Fail("too many constants");
        // Rounds up to whole 16-byte registers: 20 bytes become 32, and 32 stay 32. The division
        // by 16 below is therefore exact.
        m_kBlob.uiBlockSize = uint32_t((uBlockSize + 15) & ~size_t(15));
        // The next free register of each set, indexed by uiSet. Only the int and bool sets use it,
        // in the order of the members; floats take their register from the offset.
        uint32_t auiNextRegister[3] = {0, 0, 0};
        const unsigned uiMembers = spvc_type_get_num_member_types(pBlock);
        for (unsigned ui = 0; ui < uiMembers; ++ui)
            if (!AddConstant(uiBlockType, pBlock, ui, auiNextRegister))
                return false;
        // Example: a float3 at offset 0 and a float at offset 12 make a 16-byte block, so the
        // float3 has register 0 and the packed float gets register 1. This waits for the end of
        // the loop, when the list of packed constants is complete.
        uint32_t uiNextFloat = m_kBlob.uiBlockSize / 16;
        for (size_t uIndex : m_kPackedFloats)
            m_kBlob.kConstants[uIndex].uiRegister = uint16_t(uiNextFloat++);
        // Tested after the numbering because packed constants add registers beyond those of the
        // block.
        if (uiNextFloat > GpuShaderBlob::MAX_FLOAT_REGISTERS)
            return Fail("too many constants");
        return true;
    }

    // Describes one block member: where its bytes lie and which DX9 registers it answers to. A
    // layout that does not put each register in its own 16-byte row is refused by name, and the
    // first refusal ends the whole collection.
    bool AddConstant(spvc_type_id uiBlockType, spvc_type pBlock, unsigned uiMember, uint32_t* auiNextRegister)
    {
        GpuShaderConstant kConstant;
        const char* pcName = spvc_compiler_get_member_name(m_pCompiler, uiBlockType, uiMember);
        kConstant.kName = pcName ? pcName : "";
        unsigned uiOffset = 0;
        spvc_compiler_type_struct_member_offset(m_pCompiler, pBlock, uiMember, &uiOffset);
        kConstant.uiOffset = uiOffset;
        spvc_type pType = spvc_compiler_get_type_handle(m_pCompiler, spvc_type_get_member_type(pBlock, uiMember));
        const spvc_basetype eBase = spvc_type_get_basetype(pType);
        const unsigned uiVector = spvc_type_get_vector_size(pType);
        const unsigned uiColumns = spvc_type_get_columns(pType);
        const unsigned uiDimensions = spvc_type_get_num_array_dimensions(pType);
        unsigned uiElements = 1;
        unsigned uiStride = 0;
        if (uiDimensions > 1)
            return Fail(("multi-dimensional constant arrays are not supported: " + kConstant.kName).c_str());
        if (uiDimensions == 1)
        {
            uiElements = spvc_type_get_array_dimension(pType, 0);
            spvc_compiler_type_struct_member_array_stride(m_pCompiler, pBlock, uiMember, &uiStride);
        }
        const bool bRowMajor =
            spvc_compiler_has_member_decoration(m_pCompiler, uiBlockType, uiMember, SpvDecorationRowMajor);
        unsigned uiRegistersPerElement = 1;
        unsigned uiBytesPerRegister = uiVector * 4;
        if (eBase == SPVC_BASETYPE_FP32)
        {
            kConstant.uiSet = GpuShaderConstant::SET_FLOAT4;
            kConstant.uiType = GpuShaderConstant::TYPE_FLOAT;
            // Example: an HLSL float4x3 arrives as 4 columns of 3-vectors. Marked row-major it
            // takes 3 registers of 16 bytes, otherwise 4 registers of 12 bytes.
            if (uiColumns > 1)
            {
                // Front-end matrices are transposed: HLSL rows are SPIR-V
                // columns. Each register is one 16-byte row of the block.
                uiRegistersPerElement = bRowMajor ? uiVector : uiColumns;
                uiBytesPerRegister = (bRowMajor ? uiColumns : uiVector) * 4;
                kConstant.uiClass =
                    bRowMajor ? GpuShaderConstant::CLASS_MATRIX_COLUMNS : GpuShaderConstant::CLASS_MATRIX_ROWS;
            }
            else
                kConstant.uiClass = uiVector > 1 ? GpuShaderConstant::CLASS_VECTOR : GpuShaderConstant::CLASS_SCALAR;
            // SPIR-V columns are HLSL rows here, so the counts are stored crosswise: float4x3 is
            // recorded as 4 rows and 3 columns, whichever way it is laid out.
            kConstant.uiRows = uint8_t(uiColumns > 1 ? uiColumns : 1);
            kConstant.uiColumns = uint8_t(uiVector);
            // Registers follow the block where a constant starts a row; one
            // packed behind another gets registers after all others.
            kConstant.uiRegister = uint16_t(uiOffset / 16);
            // The index is the place this constant takes at the push_back below, so nothing may be
            // added to kConstants in between.
            if (uiOffset % 16 != 0)
                m_kPackedFloats.push_back(m_kBlob.kConstants.size());
        }
        else if (eBase == SPVC_BASETYPE_INT32 || eBase == SPVC_BASETYPE_UINT32 || eBase == SPVC_BASETYPE_BOOLEAN)
        {
            if (uiColumns > 1)
                return Fail(("integer matrices are not supported: " + kConstant.kName).c_str());
            // Bools reach the block as 32-bit unsigned integers; DX9 has no
            // unsigned constants, so those are the bool registers.
            const bool bBool = eBase != SPVC_BASETYPE_INT32;
            // uiSet doubles as the index into auiNextRegister, so the values used here must stay
            // below 3.
            kConstant.uiSet = bBool ? GpuShaderConstant::SET_BOOL : GpuShaderConstant::SET_INT4;
            kConstant.uiType = bBool ? GpuShaderConstant::TYPE_BOOL : GpuShaderConstant::TYPE_INT;
            if (bBool && uiVector != 1)
                return Fail(("bool vectors are not supported: " + kConstant.kName).c_str());
            kConstant.uiColumns = uint8_t(uiVector);
            kConstant.uiClass = uiVector > 1 ? GpuShaderConstant::CLASS_VECTOR : GpuShaderConstant::CLASS_SCALAR;
            // Numbered in sequence: after an int array of 4 elements at register 0, the next int
            // constant gets register 4.
            kConstant.uiRegister = uint16_t(auiNextRegister[kConstant.uiSet]);
        }
        else
            return Fail(("constant type not supported: " + kConstant.kName).c_str());
        // Array elements must sit on consecutive registers.
        if (uiDimensions == 1 && (uiElements == 0 || uiElements > 0xFFFF || uiStride != 16 * uiRegistersPerElement))
            return Fail(("constant array layout not supported: " + kConstant.kName).c_str());
        // The test above keeps uiElements within 0xFFFF, so the cast loses nothing. A float4x4
        // array of 2 has 4 registers per element, needs a stride of 64 and counts 8 registers.
        kConstant.uiElements = uint16_t(uiElements);
        kConstant.uiRegisterCount = uint16_t(uiRegistersPerElement * uiElements);
        kConstant.uiBytesPerRegister = uint8_t(uiBytesPerRegister);
        if (kConstant.uiSet != GpuShaderConstant::SET_FLOAT4)
            auiNextRegister[kConstant.uiSet] += kConstant.uiRegisterCount;
        // The last register must end inside the block, and no register may cross a 16-byte row. A
        // float4x4 at offset 16 ends at 16 + 48 + 16 = 80; a float3 at offset 8 would reach byte
        // 20 of its row and is refused.
        if (kConstant.uiOffset + 16u * (kConstant.uiRegisterCount - 1u) + uiBytesPerRegister > m_kBlob.uiBlockSize ||
            kConstant.uiOffset % 16u + uiBytesPerRegister > 16u)
            return Fail(("constant layout not supported: " + kConstant.kName).c_str());
        m_kBlob.kConstants.push_back(kConstant);
        return true;
    }

    // Separate textures and samplers become one GLSL sampler each, named after
    // the HLSL sampler and bound to its register.
    bool CollectSamplers()
    {
        // The dummy sampler stands in where a texture is read without one. It must be built before
        // the combined samplers, which may refer to it.
        spvc_variable_id uiDummy = 0;
        spvc_compiler_build_dummy_sampler_for_combined_images(m_pCompiler, &uiDummy);
        if (spvc_compiler_build_combined_image_samplers(m_pCompiler) != SPVC_SUCCESS)
            return Fail(spvc_context_get_last_error_string(m_pContext));
        const spvc_combined_image_sampler* pCombined = nullptr;
        size_t uCount = 0;
        spvc_compiler_get_combined_image_samplers(m_pCompiler, &pCombined, &uCount);
        for (size_t u = 0; u < uCount; ++u)
        {
            GpuShaderSampler kSampler;
            const char* pcName = spvc_compiler_get_name(m_pCompiler, pCombined[u].sampler_id);
            // The position in the list serves twice: in the name of a sampler that has none, and
            // to tell apart two entries with the same name.
            const std::string kNumber = std::to_string(u);
            if (pcName && *pcName)
                kSampler.kName = pcName;
            else
                kSampler.kName.append("q_Sampler").append(kNumber);
            kSampler.uiRegister =
                uint16_t(spvc_compiler_get_decoration(m_pCompiler, pCombined[u].sampler_id, SpvDecorationBinding));
            kSampler.uiKind = ImageKind(pCombined[u].image_id);
            // One sampler used with two textures gives two entries of the same name. If s is
            // taken, the entry at position 1 becomes s_1, so the GLSL uniforms stay distinct.
            for (const GpuShaderSampler& kOther : m_kBlob.kSamplers)
                if (kOther.kName == kSampler.kName)
                    kSampler.kName.append("_").append(kNumber);
            // The name ties the GLSL uniform to its blob entry. The binding is dropped because
            // GLSL 3.30 has no binding qualifier; the unit has to come from uiRegister.
            spvc_compiler_set_name(m_pCompiler, pCombined[u].combined_id, kSampler.kName.c_str());
            spvc_compiler_unset_decoration(m_pCompiler, pCombined[u].combined_id, SpvDecorationBinding);
            m_kBlob.kSamplers.push_back(kSampler);
        }
        return true;
    }

    // Finds the image by id among the separate images to learn its dimension. An image that is not
    // listed, or has another dimension, counts as 2D.
    uint8_t ImageKind(spvc_variable_id uiImage)
    {
        const spvc_reflected_resource* pList;
        size_t uCount;
        if (!List(SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, pList, uCount))
            return GpuShaderSampler::KIND_2D;
        size_t u = 0;
        while (u < uCount && pList[u].id != uiImage)
            ++u;
        if (u == uCount)
            return GpuShaderSampler::KIND_2D;
        spvc_type pType = spvc_compiler_get_type_handle(m_pCompiler, pList[u].base_type_id);
        switch (spvc_type_get_image_dimension(pType))
        {
        case SpvDimCube:
            return GpuShaderSampler::KIND_CUBE;
        case SpvDim3D:
            return GpuShaderSampler::KIND_3D;
        default:
            return GpuShaderSampler::KIND_2D;
        }
    }

    // The position moves to gl_Position and from D3D's depth range [0, 1]
    // to GL's [-1, 1].
    bool AddEpilogue()
    {
        if (m_uiStage != GpuShaderBlob::STAGE_VERTEX)
            return true;
        // Relies on main being the last function in the generated text: the last closing brace is
        // then main's, and the lines run at its end.
        const size_t uEnd = m_kBlob.kGlsl.rfind('}');
        if (uEnd == std::string::npos)
            return Fail("no main function in the generated code");
        std::string kLines;
        // A shader that writes SV_Position already sets gl_Position, so it needs only the depth
        // line.
        if (m_bCopyPosition)
            kLines += "    gl_Position = q_Position;\n";
        // With w = 2, a z of 0 becomes -2 and a z of 2 stays 2, which divide to -1 and 1. It reads
        // gl_Position, so the copy must come first.
        kLines += "    gl_Position.z = 2.0 * gl_Position.z - gl_Position.w;\n";
        m_kBlob.kGlsl.insert(uEnd, kLines);
        return true;
    }

    spvc_context m_pContext;
    spvc_compiler m_pCompiler = nullptr;
    spvc_resources m_pResources = nullptr;
    uint32_t m_uiStage;
    GpuShaderBlob& m_kBlob;
    std::string& m_kErrors;
    bool m_bCopyPosition = false;
    // Holds indices because kConstants still grows while they are gathered, which would invalidate
    // pointers.
    std::vector<size_t> m_kPackedFloats;
};

// glslang's HLSL front end crashes on an entry point with a parameter that
// has a type but no name ("float3 : NORMAL"), so such an entry point is
// refused before it is parsed. A definition is the entry's name, its
// parameter list and then a body (after an optional semantic).
bool HlslIsNameChar(char c)
{
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Counts the words before ':' or '=' that are not qualifiers. "in float3 n : NORMAL" counts 2 and
// passes; "float3 : NORMAL" counts 1 and fails. An empty parameter counts 0 and passes, which
// leaves it to the front end.
bool HlslParameterHasName(const std::string& kParameter)
{
    static const char* const s_apcQualifiers[] = {"in", "out", "inout", "uniform", "const", "linear", "centroid",
                                                  "nointerpolation", "noperspective", "sample", "precise"};
    int iWords = 0;
    size_t i = 0;
    // Inside angle brackets a blank does not end a word, so "vector<float, 3>" counts once.
    int iAngle = 0;
    while (i < kParameter.size())
    {
        const char c = kParameter[i];
        if (c == ':' || c == '=')
            break;
        if (std::isspace(static_cast<unsigned char>(c)) && iAngle == 0)
        {
            ++i;
            continue;
        }
        // The tests above ensure that c begins a word, so the inner loop takes at least one
        // character and the outer loop always advances.
        const size_t uStart = i;
        while (i < kParameter.size() && (iAngle > 0 || !std::isspace(static_cast<unsigned char>(kParameter[i]))) &&
               kParameter[i] != ':' && kParameter[i] != '=')
        {
            if (kParameter[i] == '<')
                ++iAngle;
            else if (kParameter[i] == '>' && iAngle > 0)
                --iAngle;
            ++i;
        }
        const std::string kWord = kParameter.substr(uStart, i - uStart);
        bool bQualifier = false;
        for (const char* pcQualifier : s_apcQualifiers)
            bQualifier = bQualifier || kWord == pcQualifier;
        if (!bQualifier)
            ++iWords;
    }
    return iWords != 1;
}

// Returns false at the first definition of the entry that has an unnamed parameter. If no
// definition is found it returns true, so that CompileToSpirv reports the problem.
bool HlslEntryParametersNamed(const std::string& kSource, const char* pcEntry)
{
    const std::string kEntry = pcEntry;
    for (size_t uAt = kSource.find(kEntry); uAt != std::string::npos; uAt = kSource.find(kEntry, uAt + 1))
    {
        // The match must begin a word: "domain(" does not count for main. The other end needs no
        // such test, since only blanks and '(' may follow.
        if (uAt > 0 && HlslIsNameChar(kSource[uAt - 1]))
            continue;
        size_t i = uAt + kEntry.size();
        while (i < kSource.size() && std::isspace(static_cast<unsigned char>(kSource[i])))
            ++i;
        if (i >= kSource.size() || kSource[i] != '(')
            continue;
        // The parameters, split at the commas outside brackets.
        std::vector<std::string> vecParameters(1);
        // Brackets of all kinds share one depth. In "vector<float, 3> a, float b" the first comma
        // is at depth 1, so the split gives two parameters.
        int iDepth = 0;
        size_t j = i + 1;
        for (; j < kSource.size(); ++j)
        {
            const char c = kSource[j];
            if (c == '(' || c == '<' || c == '[')
                ++iDepth;
            else if ((c == ')' || c == '>' || c == ']') && iDepth > 0)
                --iDepth;
            else if (c == ')')
                break;
            else if (c == ',' && iDepth == 0)
            {
                vecParameters.emplace_back();
                continue;
            }
            vecParameters.back() += c;
        }
        // A body must follow for this to be the definition.
        size_t k = j + 1;
        // A '{' marks the definition. A ';' ends a prototype or a statement, and ')' or ',' means
        // the name was used inside a larger expression.
        while (k < kSource.size() && kSource[k] != '{' && kSource[k] != ';' && kSource[k] != ')' && kSource[k] != ',')
            ++k;
        if (k >= kSource.size() || kSource[k] != '{')
            continue;
        // An empty list or a lone void has no parameter to name; without this, "void" would count
        // as a type without a name.
        if (vecParameters.size() == 1)
        {
            const std::string& kOnly = vecParameters[0];
            if (kOnly.find_first_not_of(" \t\r\n") == std::string::npos || kOnly == "void")
                continue;
        }
        for (const std::string& kParameter : vecParameters)
            if (!HlslParameterHasName(kParameter))
                return false;
    }
    return true;
}
} // namespace

// Reads the first three characters only, in either case. The length is tested before the indexing,
// so a null or short string gives 0.
uint32_t HlslProfileStage(const char* pcTarget)
{
    if (!pcTarget || std::strlen(pcTarget) < 3 || pcTarget[2] != '_')
        return 0;
    if ((pcTarget[0] == 'v' || pcTarget[0] == 'V') && (pcTarget[1] == 's' || pcTarget[1] == 'S'))
        return GpuShaderBlob::STAGE_VERTEX;
    if ((pcTarget[0] == 'p' || pcTarget[0] == 'P') && (pcTarget[1] == 's' || pcTarget[1] == 'S'))
        return GpuShaderBlob::STAGE_PIXEL;
    return 0;
}

// Clears kErrors first, so a message from an earlier call cannot linger. kCode is handed on only
// in the last step, so a failure before that leaves it as it was.
bool HlslCompile(const char* pcSource, size_t uLength, const char* pcEntry, const char* pcTarget,
                 std::vector<uint8_t>& kCode, std::string& kErrors)
{
    kErrors.clear();
    const uint32_t uiStage = HlslProfileStage(pcTarget);
    if (uiStage == 0)
    {
        kErrors = std::string("unknown profile ") + (pcTarget ? pcTarget : "(none)");
        return false;
    }
    // The later steps count on a name that is neither null nor empty.
    if (!pcEntry || !*pcEntry)
        pcEntry = "main";
    std::string kSource;
    // Comes before the parameter check and glslang, since both have to work on the text with split
    // textures and samplers.
    if (!HlslRewriteSampling(pcSource, uLength, kSource))
    {
        kErrors = "source too long";
        return false;
    }
    if (!HlslEntryParametersNamed(kSource, pcEntry))
    {
        kErrors = std::string("entry point ") + pcEntry + " has a parameter without a name";
        return false;
    }
    std::vector<uint32_t> kSpirv;
    const EShLanguage eStage = uiStage == GpuShaderBlob::STAGE_VERTEX ? EShLangVertex : EShLangFragment;
    if (!CompileToSpirv(kSource, pcEntry, eStage, kSpirv, kErrors))
        return false;
    CrossContext kContext;
    if (!kContext.Get())
    {
        kErrors = "out of memory";
        return false;
    }
    GpuShaderBlob kBlob;
    // Stage and version are set here and the writer adds the rest by reference, so the blob is
    // complete only after Run.
    kBlob.uiStage = uiStage;
    kBlob.uiShaderVersion = GpuShaderVersionOfProfile(pcTarget);
    GlslWriter kWriter(kContext.Get(), uiStage, kBlob, kErrors);
    if (!kWriter.Run(kSpirv))
        return false;
    if (!GpuShaderBlobWrite(kBlob, kCode))
    {
        kErrors = "program too large";
        return false;
    }
    return true;
}
