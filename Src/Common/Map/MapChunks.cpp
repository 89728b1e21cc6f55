/*
 * Keeps named blocks of data in a list and carries them to and from the side file next to a map.
 * Reading goes from the map path to the side file's path, then the whole file into memory, then
 * ParseBytes; writing runs the other way through WriteBytes. Parsing appends to the list, so a
 * caller that wants only the file's chunks starts with an empty one. File access goes through
 * g_Files, and without it reads report MISSING and writes fail.
 */
#include "Src/Common/Map/MapChunks.h"

#include <cstring>

#include <string>

#include "library/foundation/CQFile.h"
#include "library/foundation/CQFiles.h"

namespace
{
// Put together byte by byte, so neither the machine's byte order nor the alignment of p matters;
// records vary in length and a header can start anywhere. 2C 01 00 00 gives 300.
uint32_t ReadU32LE(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Side files of the largest grid hold well under this.
constexpr uint32_t MAX_SIDE_FILE = 512u * 1024u * 1024u;
} // namespace

bool ChunkList::GetChunk(const ChunkList& kList, const char* pszName, void** ppBuffer, uint32_t* puSize,
                         size_t uCapacity)
{
    const TMapChunk* pChunk = kList.Find(pszName);
    if (!pChunk || !ppBuffer)
        return false;
    // The caller's pointer chooses the mode, so it must be set to null or to a real buffer before
    // the call. A leftover value would be written through.
    if (*ppBuffer)
    {
        if (pChunk->m_uSize > uCapacity)
            return false;
    }
    else
    {
        *ppBuffer = QAlloc(pChunk->m_uSize ? pChunk->m_uSize : 1);
        if (!*ppBuffer)
            return false;
    }
    if (pChunk->m_uSize)
        std::memcpy(*ppBuffer, pChunk->m_vecData.data(), pChunk->m_uSize);
    if (puSize)
        *puSize = pChunk->m_uSize;
    return true;
}

const TMapChunk* ChunkList::Find(const char* pszName) const
{
    if (!pszName)
        return nullptr;
    for (const TMapChunk& kChunk : m_vecChunks)
    {
        // Stored names have at most 19 bytes and a terminator, so a name of 20 or more bytes
        // matches nothing, not even the chunk that Add filed under its cut form.
        if (std::strncmp(kChunk.m_acName, pszName, TMapChunk::NAME_SIZE) == 0)
            return &kChunk;
    }
    return nullptr;
}

void ChunkList::Add(const char* pszName, const void* pData, uint32_t uSize)
{
    TMapChunk kChunk;
    // The last byte of the zeroed name is never copied over, which keeps the name terminated.
    const size_t uLength = pszName ? strnlen(pszName, TMapChunk::NAME_SIZE - 1) : 0;
    if (uLength)
        std::memcpy(kChunk.m_acName, pszName, uLength);
    kChunk.m_uSize = uSize;
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    if (uSize)
        kChunk.m_vecData.assign(pBytes, pBytes + uSize);
    m_vecChunks.push_back(std::move(kChunk));
}

bool ChunkList::ParseBytes(const uint8_t* pData, size_t uSize)
{
    // Records gather here first, so a bad one late in the input leaves the list unchanged.
    std::vector<TMapChunk, CQSTLAllocator<TMapChunk>> vecRead;
    size_t uPos = 0;
    // uPos never passes uSize, so the unsigned subtraction cannot wrap. Fewer than 24 bytes left
    // end the loop without an error, and a missing end record is accepted.
    while (uSize - uPos >= TMapChunk::HEADER_SIZE)
    {
        const uint8_t* pHeader = pData + uPos;
        const uint32_t uChunkSize = ReadU32LE(pHeader + TMapChunk::NAME_SIZE);
        if (uChunkSize == 0)
            break;
        uPos += TMapChunk::HEADER_SIZE;
        // Compared with what is left instead of adding to uPos, which could overflow. With 30
        // bytes of input and a size of 10, only 6 remain after the header and the input is
        // refused.
        if (uChunkSize > uSize - uPos)
            return false;
        TMapChunk kChunk;
        std::memcpy(kChunk.m_acName, pHeader, TMapChunk::NAME_SIZE);
        // A file may fill all 20 name bytes; the last is given up for the terminator.
        kChunk.m_acName[TMapChunk::NAME_SIZE - 1] = '\0';
        kChunk.m_uSize = uChunkSize;
        kChunk.m_vecData.assign(pData + uPos, pData + uPos + uChunkSize);
        uPos += uChunkSize;
        vecRead.push_back(std::move(kChunk));
    }
    for (TMapChunk& kChunk : vecRead)
        m_vecChunks.push_back(std::move(kChunk));
    return true;
}

void ChunkList::WriteBytes(std::vector<uint8_t>& vecOut) const
{
    for (const TMapChunk& kChunk : m_vecChunks)
    {
        uint8_t aucHeader[TMapChunk::HEADER_SIZE] = {};
        // Bytes after the terminator are written as zeros.
        const size_t uLength = strnlen(kChunk.m_acName, TMapChunk::NAME_SIZE - 1);
        std::memcpy(aucHeader, kChunk.m_acName, uLength);
        for (int i = 0; i < 4; i++)
            aucHeader[TMapChunk::NAME_SIZE + i] = static_cast<uint8_t>(kChunk.m_uSize >> (8 * i));
        vecOut.insert(vecOut.end(), aucHeader, aucHeader + TMapChunk::HEADER_SIZE);
        vecOut.insert(vecOut.end(), kChunk.m_vecData.begin(), kChunk.m_vecData.end());
    }
    vecOut.insert(vecOut.end(), TMapChunk::HEADER_SIZE, 0);
}

// Only the title is lower-cased and only its last extension goes: "Maps/Isle.Two.map" gives
// "Maps/isle.two.bin". A null path gives ".bin".
CQString SideFilePath(const char* pszMapPath)
{
    const std::string strPath = pszMapPath ? pszMapPath : "";
    size_t uCut = strPath.rfind('/');
    if (uCut == std::string::npos)
        uCut = strPath.rfind('\\');
    const size_t uTitle = uCut == std::string::npos ? 0 : uCut + 1;
    std::string strTitle = strPath.substr(uTitle);
    for (char& c : strTitle)
    {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    const size_t uDot = strTitle.rfind('.');
    if (uDot != std::string::npos && uDot > 0)
        strTitle.resize(uDot);
    return CQString((strPath.substr(0, uTitle) + strTitle + ".bin").c_str());
}

EChunkFile ReadChunkFile(ChunkList& kList, const char* pszMapPath)
{
    if (!g_Files)
        return EChunkFile::MISSING;
    const CQString strPath = SideFilePath(pszMapPath);
    CQFile* pFile = g_Files->Open(strPath.GetText(), QFILE_READ, QFILE_SHARE_READ);
    if (!pFile)
        return EChunkFile::MISSING;
    const uint32_t uSize = pFile->GetSize();
    std::vector<uint8_t> vecBytes;
    // The size is checked before the buffer is made, so an oversized file is DAMAGED without a
    // large allocation. An empty file skips the read and counts as READ with no chunks.
    bool bRead = uSize <= MAX_SIDE_FILE;
    if (bRead && uSize)
    {
        vecBytes.resize(uSize);
        uint32_t uRead = 0;
        bRead = pFile->Read(vecBytes.data(), uSize, &uRead) && uRead == uSize;
    }
    delete pFile;
    if (!bRead)
        return EChunkFile::DAMAGED;
    return kList.ParseBytes(vecBytes.data(), vecBytes.size()) ? EChunkFile::READ : EChunkFile::DAMAGED;
}

bool WriteChunkFile(const ChunkList& kList, const char* pszMapPath)
{
    if (!g_Files)
        return false;
    std::vector<uint8_t> vecBytes;
    kList.WriteBytes(vecBytes);
    const CQString strPath = SideFilePath(pszMapPath);
    CQFile* pFile = g_Files->Open(strPath.GetText(), QFILE_CREATE_ALWAYS | QFILE_WRITE, QFILE_SHARE_NONE);
    if (!pFile)
        return false;
    uint32_t uWritten = 0;
    // The count is compared with the full size, so a short write fails, as does a list too large
    // for 32 bits.
    const bool bOk = pFile->Write(vecBytes.data(), static_cast<uint32_t>(vecBytes.size()), &uWritten) &&
                     uWritten == vecBytes.size();
    delete pFile;
    return bOk;
}
