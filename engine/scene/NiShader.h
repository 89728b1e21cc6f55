#pragma once
// A shader known to the scene graph by name and implementation number only;
// the renderer's shader classes derive from it and do the work.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiGeometry;

class NiShader : public NiRefObject
{
public:
    // "NiShader", with no base record.
    static const NiTypeRecord ms_Type;

    NiShader() = default;
    ~NiShader() override;

    virtual const NiTypeRecord* GetClassRecord() const { return &ms_Type; }
    // Renderer shaders answer whether they are ready to draw.
    virtual bool IsInitialized() { return true; }
    // Renderer shaders prepare a geometry they are given to; true when it can be drawn.
    virtual bool SetupGeometry(NiGeometry*) { return true; }

    const char* GetName() const { return m_pcName; }
    // Null or "" leaves the shader without a name; any other text is copied.
    void SetName(const char* pcName);
    uint32_t GetImplementation() const { return m_uiImplementation; }
    void SetImplementation(uint32_t uiImplementation) { m_uiImplementation = uiImplementation; }

protected:
    char* m_pcName = nullptr;
    uint32_t m_uiImplementation = 0;
};

using NiShaderPtr = RefPtr<NiShader>;

// The engine-allocated copy shaders and shader descriptions keep of a text:
// null for null or "".
char* ShaderTextCopy(const char* pcText);
