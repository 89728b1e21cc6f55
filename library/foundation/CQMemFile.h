#pragma once
// A file over a growable buffer from the engine allocator. The player profile
// is assembled in memory files and saved to disk in one write.
#include <cstdint>

#include "library/foundation/CQFile.h"

class CQMemFile : public CQFile
{
    QCLASS_DECLARE(CQMemFile)
public:
    // Position 0. A null buffer with a size gets a zero-filled buffer of that
    // size. A buffer handed in is used as it is; when it is not owned and the
    // file must grow, the bytes move to a new owned buffer and the caller's
    // buffer is left alone.
    explicit CQMemFile(const char* pszName = nullptr, CQFileContainer* pContainer = nullptr,
                       void* pBuffer = nullptr, uint32_t uSize = 0, bool bOwned = true);
    // Frees the buffer when owned.
    ~CQMemFile() override;

    // The count is cut to the bytes left; nothing left gives false.
    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead = nullptr) override;
    // Grows the buffer to position + count when needed. False only when the
    // file would pass 4 GB or memory cannot be had.
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten = nullptr) override;
    // Size = position.
    bool SetEnd() override;
    uint32_t GetSize() override;
    uint32_t Tell() override;
    // Origin 2 sets size - |offset|, so both 2 and -2 are two bytes before the
    // end. A negative result gives 0; a result past the size grows the file
    // to it with zero bytes. Returns the new position.
    uint32_t Seek(int32_t iOffset, int iOrigin) override;
    // The stored record of the kind (0 creation, 1 last access, 2 last
    // write); all fields are zero until set.
    bool GetTime(TSystemTime* pTime, int iKind) override;
    bool SetTime(const TSystemTime* pTime, int iKind) override;
    uint32_t GetAttributes() override;   // 0
    void* Map(bool bWritable) override;  // null

    // The bytes; null while the file is empty and never written.
    uint8_t* GetBuffer() const { return m_pBuffer; }
    const CQString& GetFileName() const { return m_strName; }

    // Writes the whole buffer to the path through g_Files: into "<path>.tmp"
    // first, renamed over the path once every byte is written, so that a
    // failure never leaves a half-written file at the path. False when the
    // temporary file does not open, a write fails or the rename fails.
    static bool SaveToPath(const char* pszPath, CQMemFile* pFile);

private:
    // Makes the buffer exactly uSize bytes, zero-filling new bytes.
    bool Resize(uint32_t uSize);

    uint32_t m_uPosition;
    CQString m_strName;
    uint8_t* m_pBuffer;
    uint32_t m_uSize;
    bool m_bOwned;
    TSystemTime m_aTimes[3];   // creation, last access, last write
};
