#pragma once
// The folders in which shader program files are searched, newest first, and
// the maps from which programs remove their names when they go. One store
// exists at a time; the renderer's attach creates it and its detach deletes it.
#include <cstdint>

#include "engine/renderer/NiD3DRendererBinding.h"
#include "engine/scene/NiContainers.h"
#include "engine/scene/NiObject.h"

class NiD3DProgram;
class NiDX9Renderer;

class NiD3DShaderProgramStore : public NiRefObject
{
public:
    // Bytes of a found path, terminator included; longer candidates are refused.
    static constexpr uint32_t MAX_PATH_LENGTH = 260;

    // Creates the store when there is none; the process-wide store.
    static NiD3DShaderProgramStore* Create();
    static void Destroy();
    static NiD3DShaderProgramStore* GetStore() { return ms_pkStore; }
    // The renderer programs of the store are made for.
    static void SetRenderer(NiDX9Renderer* pkRenderer) { ms_kBinding.Bind(pkRenderer); }
    static const NiD3DRendererBinding& GetBinding() { return ms_kBinding; }

    ~NiD3DShaderProgramStore() override;

    // Backslashes become slashes; a folder equal to a listed one without
    // regard to case is not added twice. Null or "" does nothing.
    void AddDirectory(const char* pcDirectory);
    void RemoveDirectory(const char* pcDirectory);
    void RemoveAllDirectories();
    const PtrList<char>& GetDirectories() const { return m_kDirectories; }

    StringMap<NiD3DProgram*>& GetVertexPrograms() { return m_kVertexPrograms; }
    StringMap<NiD3DProgram*>& GetPixelPrograms() { return m_kPixelPrograms; }

    // The file itself when the file-exists hook finds it, else the first
    // listed folder that holds its base name and extension. pcPath receives
    // MAX_PATH_LENGTH bytes at most.
    static bool FindProgramFile(const char* pcFileName, char* pcPath);

private:
    NiD3DShaderProgramStore();
    PtrList<char>::Node* FindDirectory(const char* pcNormalised) const;

    PtrList<char> m_kDirectories;
    StringMap<NiD3DProgram*> m_kVertexPrograms{59, false};
    StringMap<NiD3DProgram*> m_kPixelPrograms{59, false};

    static NiD3DShaderProgramStore* ms_pkStore;
    static NiD3DRendererBinding ms_kBinding;
};
