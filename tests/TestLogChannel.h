#pragma once
// A log channel opened on a file for one test, echoed when asked, and put back
// as it was when the scope ends (or at Close). Freeing a built-in channel such
// as "ERR" instead would silence it for every later test of the process.
#include <cstdint>
#include <cstring>
#include <string>

#include "library/foundation/CQLog.h"

class TestLogChannel
{
public:
    TestLogChannel(const char* pszName, const char* pszPath, bool bEcho = false, uint32_t uRingLines = 0)
        : m_strName(pszName)
    {
        if (const TLogChannel* pOld = LogFindChannel(pszName))
        {
            m_bHad = true;
            m_uFlags = pOld->m_uFlags;
            m_strPath = pOld->m_szBasePath;
        }
        LogOpen(pszName, pszPath, uRingLines);
        if (TLogChannel* pChannel = LogFindChannel(pszName); pChannel && bEcho)
            pChannel->m_uFlags |= LOG_FLAG_ECHO;
    }
    ~TestLogChannel() { Close(); }
    TestLogChannel(const TestLogChannel&) = delete;
    TestLogChannel& operator=(const TestLogChannel&) = delete;

    // Closes the test's file (so that it can be read) and restores the channel.
    void Close()
    {
        if (m_bClosed)
            return;
        m_bClosed = true;
        LogOpen(m_strName.c_str(), nullptr, 0);
        if (!m_bHad)
            return;
        LogOpen(m_strName.c_str(), m_strPath.c_str(), 0);
        if (TLogChannel* pChannel = LogFindChannel(m_strName.c_str()))
            pChannel->m_uFlags = m_uFlags;
    }

private:
    std::string m_strName;
    std::string m_strPath;
    uint32_t m_uFlags = 0;
    bool m_bHad = false;
    bool m_bClosed = false;
};
