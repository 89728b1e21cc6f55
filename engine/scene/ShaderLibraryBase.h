#pragma once
// The base of the renderer's shader libraries: a reference count and a name
// under which the registry keeps the library.
#include <cstdint>

#include "engine/scene/NiObject.h"

class NiRenderer;
class NiShader;
class ShaderLibraryInfo;

class ShaderLibraryBase : public NiRefObject
{
public:
    ShaderLibraryBase() = default;
    ~ShaderLibraryBase() override;

    // Libraries that can reload their shaders answer true.
    virtual bool Reload() { return false; }
    virtual NiShader* GetShader(const char* pcName, uint32_t uiImplementation) = 0;
    virtual ShaderLibraryInfo* GetShaderLibraryInfo() = 0;
    // The registry passes on each new renderer (null when it goes).
    virtual void SetRenderer(NiRenderer*) {}

    const char* GetName() const { return m_pcName; }
    // Stores a copy of the text.
    void SetName(const char* pcName);

protected:
    char* m_pcName = nullptr;
};

using ShaderLibraryBasePtr = RefPtr<ShaderLibraryBase>;
