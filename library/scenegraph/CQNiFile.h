#pragma once
// Adapters that let the scene engine read and write an open CQFile: a file
// object with seeking and file times, and a plain byte stream.
#include <cstdint>

#include "engine/scene/NiSystem.h"

class CQFile;

class CQNiFile : public SceneFileStream
{
public:
    // Takes ownership of the file; the engine's own buffer stays unused.
    explicit CQNiFile(CQFile* pFile);
    // Closes the file.
    ~CQNiFile() override;

    bool IsGood() override { return m_bGood; }
    uint32_t Read(void* pDest, uint32_t uiCount) override;
    uint32_t Write(const void* pSource, uint32_t uiCount) override;
    // Origin 1 from the current position, 2 from the end, anything else from the start.
    void Seek(int32_t iOffset, int iOrigin) override;
    uint32_t GetSize() override;
    // The last-write time as packed milliseconds; 0 when it cannot be read.
    virtual uint64_t GetFileTime();
    virtual bool SetFileTime(uint64_t uiPacked);

    CQFile* GetFile() const { return m_pkFile; }

private:
    CQFile* m_pkFile;   // owned
};

class CQNiStream : public SceneBinaryStream
{
public:
    // Takes ownership of the file, which may be null.
    explicit CQNiStream(CQFile* pFile);
    ~CQNiStream() override;

    bool IsGood() override { return true; }
    // 0 without a file.
    uint32_t Read(void* pDest, uint32_t uiCount) override;
    uint32_t Write(const void* pSource, uint32_t uiCount) override;

    CQFile* GetFile() const { return m_pkFile; }

private:
    CQFile* m_pkFile;   // owned; may be null
};
