/*
 * Stores and restores the name and description that shader records share, on top of small stream
 * helpers for integers, raw bytes, strings and blocks. Each helper answers false on a short move,
 * and callers chain the results so that the first failure stops the rest. A string travels as a
 * length and its characters; on reading, ShaderReadBlock allocates the text and the caller owns
 * it.
 */
#include "engine/scene/ShaderInfoBase.h"

#include <cstring>

#include "engine/scene/NiShader.h"
#include "engine/scene/NiSystem.h"

ShaderInfoBase::~ShaderInfoBase()
{
    NiContainerFree(m_pcDescription);
}

void ShaderInfoBase::SetDescription(const char* pcDescription)
{
    NiContainerFree(m_pcDescription);
    m_pcDescription = ShaderTextCopy(pcDescription);
}

bool ShaderInfoBase::SaveBase(SceneBinaryStream& kStream) const
{
    // A null name is written as length 0, which LoadBase turns back into a null name.
    const char* pcName = m_kName.IsNull() ? nullptr : m_kName.GetTextPointer();
    return ShaderWriteString(kStream, pcName) && ShaderWriteString(kStream, m_pcDescription);
}

bool ShaderInfoBase::LoadBase(SceneBinaryStream& kStream)
{
    char* pcName = nullptr;
    if (!ShaderReadString(kStream, pcName))
        return false;
    m_kName = pcName ? CQSID(pcName, true) : CQSID();
    NiContainerFree(pcName);
    char* pcDescription = nullptr;
    if (!ShaderReadString(kStream, pcDescription))
        return false;
    // The old description goes only once the new one has been read. A failure here therefore keeps
    // it, although the name has already changed.
    NiContainerFree(m_pcDescription);
    m_pcDescription = pcDescription;
    return true;
}

// ---------------------------------------------------------------------------
bool ShaderWriteU32(SceneBinaryStream& kStream, uint32_t uiValue)
{
    return ShaderWriteBytes(kStream, &uiValue, sizeof(uiValue));
}

bool ShaderReadU32(SceneBinaryStream& kStream, uint32_t& uiValue)
{
    return ShaderReadBytes(kStream, &uiValue, sizeof(uiValue));
}

bool ShaderWriteBytes(SceneBinaryStream& kStream, const void* pData, uint32_t uiSize)
{
    // Size 0 succeeds without touching the stream, so pData may be null for an empty text.
    return uiSize == 0 || kStream.Write(pData, uiSize) == uiSize;
}

bool ShaderReadBytes(SceneBinaryStream& kStream, void* pData, uint32_t uiSize)
{
    return uiSize == 0 || kStream.Read(pData, uiSize) == uiSize;
}

bool ShaderWriteString(SceneBinaryStream& kStream, const char* pcText)
{
    const size_t uLength = pcText ? std::strlen(pcText) : 0;
    if (uLength > UINT32_MAX)
        return false;
    return ShaderWriteU32(kStream, (uint32_t)uLength) && ShaderWriteBytes(kStream, pcText, (uint32_t)uLength);
}

bool ShaderReadString(SceneBinaryStream& kStream, char*& pcText)
{
    // Cleared first, so a caller has nothing to free after a failed read.
    pcText = nullptr;
    uint32_t uiLength = 0;
    return ShaderReadU32(kStream, uiLength) && ShaderReadBlock(kStream, uiLength, true, pcText);
}

bool ShaderReadBlock(SceneBinaryStream& kStream, size_t uSize, bool bTerminate, char*& pcBlock)
{
    constexpr size_t CHUNK = 64 * 1024;
    pcBlock = nullptr;
    if (uSize == 0)
        return true;
    const size_t uExtra = bTerminate ? 1 : 0;
    size_t uCapacity = (uSize < CHUNK ? uSize : CHUNK) + uExtra;
    char* pcBuffer = static_cast<char*>(NiContainerAlloc(uCapacity));
    size_t uDone = 0;
    while (uDone < uSize)
    {
        const size_t uWant = uSize - uDone < CHUNK ? uSize - uDone : CHUNK;
        if (uDone + uWant + uExtra > uCapacity)
        {
            // Doubling always makes room for the next chunk. A terminated block of 200000 bytes
            // uses capacities of 65537, 131074 and then 200001, the last one cut to the exact
            // need.
            size_t uNew = uCapacity * 2;
            if (uNew > uSize + uExtra)
                uNew = uSize + uExtra;
            char* pcNew = static_cast<char*>(NiContainerAlloc(uNew));
            std::memcpy(pcNew, pcBuffer, uDone);
            NiContainerFree(pcBuffer);
            pcBuffer = pcNew;
            uCapacity = uNew;
        }
        if (kStream.Read(pcBuffer + uDone, (uint32_t)uWant) != uWant)
        {
            NiContainerFree(pcBuffer);
            return false;
        }
        uDone += uWant;
    }
    if (bTerminate)
        pcBuffer[uSize] = '\0';
    pcBlock = pcBuffer;
    return true;
}
