#pragma once
// The common part of the records a shader library uses to describe its
// shaders, their requirements and their attributes: a name and a
// description. The records save to and load from a byte stream.
#include <cstddef>
#include <cstdint>

#include "engine/scene/NiObject.h"
#include "library/foundation/CQSID.h"

class SceneBinaryStream;

class ShaderInfoBase : public NiRefObject
{
public:
    ShaderInfoBase() = default;
    ~ShaderInfoBase() override;

    virtual const CQSID& GetName() const { return m_kName; }
    virtual const char* GetDescription() const { return m_pcDescription; }
    virtual void SetName(const CQSID& kName) { m_kName = kName; }
    // Null or "" leaves the record without a description.
    virtual void SetDescription(const char* pcDescription);

protected:
    // The name as its text, then the description.
    bool SaveBase(SceneBinaryStream& kStream) const;
    bool LoadBase(SceneBinaryStream& kStream);

    CQSID m_kName;
    char* m_pcDescription = nullptr;
};

// The stored form's fields. Every field must move completely; a short move
// answers false.
bool ShaderWriteU32(SceneBinaryStream& kStream, uint32_t uiValue);
bool ShaderReadU32(SceneBinaryStream& kStream, uint32_t& uiValue);
bool ShaderWriteBytes(SceneBinaryStream& kStream, const void* pData, uint32_t uiSize);
bool ShaderReadBytes(SceneBinaryStream& kStream, void* pData, uint32_t uiSize);
// u32 length, then the characters without terminator; 0 stands for null.
bool ShaderWriteString(SceneBinaryStream& kStream, const char* pcText);
// A new engine-allocated, terminated text (null for length 0) in pcText.
bool ShaderReadString(SceneBinaryStream& kStream, char*& pcText);
// A new engine-allocated block of uSize bytes (plus a terminator when asked),
// grown while the bytes arrive so that a false size from a stream never
// allocates more than the stream delivers; null for size 0.
bool ShaderReadBlock(SceneBinaryStream& kStream, size_t uSize, bool bTerminate, char*& pcBlock);
