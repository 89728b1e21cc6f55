#pragma once
// Scrambled files: every byte is stored as (plain + key[position mod 54])
// mod 256, the position being the byte's absolute offset in the file. The key
// table is fixed: files scrambled with it read back only with it.
#include <cstdint>

#include "library/foundation/CQFile.h"

enum : uint32_t { SCRAMBLE_KEY_LENGTH = 54 };

// A read-only file that removes the scramble of the inner file as it reads.
class CQEncryptedFile : public CQFile
{
    QCLASS_DECLARE(CQEncryptedFile)
public:
    // Takes ownership of the inner file.
    explicit CQEncryptedFile(CQFile* pInner);
    // Deletes the inner file.
    ~CQEncryptedFile() override;

    // The inner file's read and result; only the bytes it delivered are
    // unscrambled.
    bool Read(void* pBuffer, uint32_t uCount, uint32_t* puRead = nullptr) override;
    bool Write(const void* pBuffer, uint32_t uCount, uint32_t* puWritten = nullptr) override;   // false
    bool SetEnd() override;                                                                     // false
    // Forwarded to the inner file unchanged.
    uint32_t GetSize() override;
    uint32_t Tell() override;
    uint32_t Seek(int32_t iOffset, int iOrigin) override;
    bool GetTime(TSystemTime* pTime, int iKind) override;
    bool SetTime(const TSystemTime* pTime, int iKind) override;
    uint32_t GetAttributes() override;

    // Scrambles the whole file in place, from its start. False when a read or
    // write fails (the file is then partly scrambled).
    static bool EncodeFile(CQFile* pFile);

    // The key byte of an absolute position.
    static uint8_t KeyAt(uint32_t uPosition);

private:
    CQFile* m_pInner;   // owned
};
