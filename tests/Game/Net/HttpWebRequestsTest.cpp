// The application's HTTP client against a server of the test's own on
// 127.0.0.1: the pages it keeps, the answers it refuses, its limits and
// time-outs, the addresses it reads, and a cancel at destruction.
#include "Src/Game/Net/CHttpWebRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "library/foundation/CQFiles.h"
#include "library/foundation/CQWinFile.h"
#include "platform/net/OSSocket.h"
#include "tests/foundation/TestTempDir.h"

namespace
{
// Accepts one connection, reads the request's head, sends the answer and,
// unless told to hold it, closes.
class LocalHttpServer
{
public:
    // With bHold set, the connection stays open after the answer until the object is destroyed, so
    // the client meets silence instead of a close.
    LocalHttpServer(std::string strAnswer, bool bHold = false) : m_strAnswer(std::move(strAnswer)), m_bHold(bHold)
    {
        // Port 0 lets the system pick a free port, which comes back in m_uPort. Listening starts
        // before the thread does, so a client may connect as soon as the constructor returns, even
        // if Serve has not reached its accept yet.
        m_iListener = OSSocketListenLoopback(0, m_uPort);
        m_Thread = std::thread([this] { Serve(); });
    }
    // The order matters: the flag ends the accept loop or the hold, the join waits for Serve to
    // finish with the listener, and then the listener is closed.
    ~LocalHttpServer()
    {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
        OSSocketClose(m_iListener);
    }
    uint16_t Port() const { return m_uPort; }
    // After the connection is over.
    std::string Request()
    {
        // The server thread writes m_strRequest, so it is read after the join. On a holding server
        // this join would not return, because m_bStop is set in the destructor; call it for
        // servers made without bHold.
        if (m_Thread.joinable())
            m_Thread.join();
        return m_strRequest;
    }

private:
    void Serve()
    {
        int iSocket = OS_SOCKET_NONE;
        // Waits in slices of 50 ms, about 5 s in all, and looks at m_bStop between them, so
        // destroying a server that nobody connected to takes about one slice.
        for (int i = 0; i < 100 && iSocket == OS_SOCKET_NONE && !m_bStop; ++i)
            iSocket = OSSocketAccept(m_iListener, 50);
        if (iSocket == OS_SOCKET_NONE)
            return;
        char acBuffer[1024];
        // A head may arrive in several pieces, so the search for the blank line runs over
        // everything gathered so far. A time-out uses up a round and reading goes on; a close or
        // an error ends it.
        for (int i = 0; i < 100 && m_strRequest.find("\r\n\r\n") == std::string::npos && m_strRequest.size() < 8192;
             ++i) {
            const int iRead = OSSocketReceive(iSocket, acBuffer, sizeof(acBuffer), 50);
            if (iRead > 0)
                m_strRequest.append(acBuffer, size_t(iRead));
            else if (iRead != OS_SOCKET_TIMEOUT)
                break;
        }
        // Sent even if the head was cut short. An empty answer sends nothing, which leaves the
        // client with a bare close, or with silence when held.
        OSSocketSendAll(iSocket, m_strAnswer.data(), m_strAnswer.size(), 2000);
        while (m_bHold && !m_bStop)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        OSSocketClose(iSocket);
    }

    std::string m_strAnswer;
    bool m_bHold;
    int m_iListener = OS_SOCKET_NONE;
    uint16_t m_uPort = 0;
    // Set by the test's thread while the server's thread polls it, hence atomic.
    std::atomic<bool> m_bStop {false};
    std::string m_strRequest;
    std::thread m_Thread;
};

struct TDone
{
    int m_iCalls = 0;
    // Differs from 0, so a callback that never ran cannot pass for a success.
    int m_iResult = -100;
};

// Matches the callback type of HttpSaveFile; pUser is the TDone handed over with the request and
// must outlive it. Calls are counted rather than flagged, so that a second one would show.
void RecordDone(void* pUser, int iResult)
{
    TDone* pDone = static_cast<TDone*>(pUser);
    ++pDone->m_iCalls;
    pDone->m_iResult = iResult;
}

class HttpWebRequestsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_pOldFiles = g_Files;
        // The client's file names go through the global g_Files, so the fixture puts its own in
        // place for the test. With the container below, "LOCAL/cache/news.dt" ends up as
        // local/cache/news.dt in the temporary folder.
        g_Files = &m_Files;
        std::filesystem::create_directories(m_Dir.Path("local/cache"));
        m_Files.AddContainer(new CQWinContainer("LOCAL/", m_Dir.Folder("local").c_str()));
        // Small enough for the cases to sit on both sides of it: a page of 1000 bytes passes and
        // one of 1001 is refused.
        m_Limits.m_uMaxBodyBytes = 1000;
        m_Limits.m_uConnectTimeoutMs = 2000;
        m_Limits.m_uTotalTimeoutMs = 3000;
    }
    // m_Files is destroyed with the fixture after this, so g_Files must stop pointing to it here.
    void TearDown() override { g_Files = m_pOldFiles; }

    // Thinks until the request's callback ran (at most about 10 s).
    TDone Wait(CHttpWebRequests& kClient, TDone& kDone)
    {
        // Running out of rounds is not reported here; the caller's check of m_iCalls or m_iResult
        // then fails on the start values.
        for (int i = 0; i < 2000 && kDone.m_iCalls == 0; ++i) {
            kClient.HttpThink();
            if (kDone.m_iCalls == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return kDone;
    }
    std::string Address(uint16_t uPort, const char* pszPath = "/page")
    {
        return "http://127.0.0.1:" + std::to_string(uPort) + pszPath;
    }
    // Looks at the disk directly, not through g_Files, so the check does not lean on the file
    // layer the client writes with.
    bool FileExists(const char* pszName) { return std::filesystem::exists(m_Dir.Path(std::string("local/cache/") + pszName)); }
    std::string FileText(const char* pszName)
    {
        // Binary mode keeps line ends as they were written. A file that cannot be opened reads as
        // empty text.
        std::ifstream kIn(m_Dir.Path(std::string("local/cache/") + pszName), std::ios::binary);
        std::stringstream kText;
        kText << kIn.rdbuf();
        return kText.str();
    }

    // Declared before m_Files and therefore destroyed after it, as m_Files has a container on this
    // folder.
    TestTempDir m_Dir {"httpclient"};
    CQFiles m_Files;
    CQFiles* m_pOldFiles = nullptr;
    CHttpWebRequests::TLimits m_Limits;
};
}  // namespace

TEST_F(HttpWebRequestsTest, PageIsWrittenToItsFileAndTheRequestIsAPlainGet)
{
    // "last = 5\n" is exactly the 9 bytes announced; the five of "EXTRA" lie beyond them.
    LocalHttpServer kServer("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nlast = 5\nEXTRA");
    CHttpWebRequests kClient(m_Limits);
    TDone kDone;
    const std::string strAddress = Address(kServer.Port(), "/updates/news.php?last=0&distro=0");
    // A result below 0 means no request was started, and waiting for its callback would take the
    // full 10 s, so the test stops here.
    ASSERT_GE(kClient.HttpSaveFile(strAddress.c_str(), "LOCAL/cache/news.dt", &RecordDone, &kDone), 0);
    Wait(kClient, kDone);
    EXPECT_EQ(kDone.m_iCalls, 1);
    EXPECT_EQ(kDone.m_iResult, 0);
    // The announced length counts; what follows it is not the page's.
    EXPECT_EQ(FileText("news.dt"), "last = 5\n");
    EXPECT_FALSE(FileExists("news.dt.part"));
    const std::string strRequest = kServer.Request();
    const std::string strHost = "Host: 127.0.0.1:" + std::to_string(kServer.Port()) + "\r\n";
    // rfind with position 0 can match at the very start only, which makes it a "starts with" test.
    EXPECT_EQ(strRequest.rfind("GET /updates/news.php?last=0&distro=0 HTTP/1.0\r\n", 0), 0u) << strRequest;
    EXPECT_NE(strRequest.find(strHost), std::string::npos) << strRequest;
    EXPECT_EQ(kClient.GetRunningCount(), 0);
}

TEST_F(HttpWebRequestsTest, AnswersEndWithTheirResultsAndOnlyWholePagesAreWritten)
{
    struct TCase
    {
        const char* m_pszName;
        std::string m_strAnswer;
        int m_iResult;
        const char* m_pszFile;  // the file's text, null: no file
    };
    // The results depend on how far an answer gets. A head that is missing, unending or
    // contradictory is a bad response, while a good head with 5 of 100 announced bytes is an
    // incomplete file. An announced 1001 is too big although no body follows.
    const TCase aCases[] = {
        {"till close", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nno length, till close", 0,
         "no length, till close"},
        {"empty page", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", 0, ""},
        {"not found", "HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nnop", CHttpWebRequests::HTTP_REJECTED,
         nullptr},
        {"short", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort", CHttpWebRequests::HTTP_FILE_INCOMPLETE,
         nullptr},
        {"announced too big", "HTTP/1.0 200 OK\r\nContent-Length: 1001\r\n\r\n", CHttpWebRequests::HTTP_FILE_TOO_BIG,
         nullptr},
        {"too big till close", "HTTP/1.0 200 OK\r\n\r\n" + std::string(1001, 'x'), CHttpWebRequests::HTTP_FILE_TOO_BIG,
         nullptr},
        {"exactly the limit", "HTTP/1.0 200 OK\r\n\r\n" + std::string(1000, 'y'), 0, nullptr},
        {"no http", "garbage\r\n\r\n", CHttpWebRequests::HTTP_BAD_RESPONSE, nullptr},
        {"endless head", "HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'h'), CHttpWebRequests::HTTP_BAD_RESPONSE,
         nullptr},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n",
         CHttpWebRequests::HTTP_BAD_RESPONSE, nullptr},
        {"two lengths", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\nhello!",
         CHttpWebRequests::HTTP_BAD_RESPONSE, nullptr},
        {"signed length", "HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\nhello", CHttpWebRequests::HTTP_BAD_RESPONSE,
         nullptr},
        {"closed at once", "", CHttpWebRequests::HTTP_BAD_RESPONSE, nullptr},
    };
    for (const TCase& c : aCases) {
        // Clears the previous case's page, so that a file found below comes from this case.
        // Removing a file that is not there is no error.
        std::filesystem::remove(m_Dir.Path("local/cache/page.txt"));
        // The server takes a single connection, so every case needs a new one.
        LocalHttpServer kServer(c.m_strAnswer);
        CHttpWebRequests kClient(m_Limits);
        TDone kDone;
        ASSERT_GE(kClient.HttpSaveFile(Address(kServer.Port()).c_str(), "LOCAL/cache/page.txt", &RecordDone, &kDone),
                  0)
            << c.m_pszName;
        Wait(kClient, kDone);
        EXPECT_EQ(kDone.m_iCalls, 1) << c.m_pszName;
        EXPECT_EQ(kDone.m_iResult, c.m_iResult) << c.m_pszName;
        // Of the cases with result 0, "exactly the limit" has no text to compare; its null means
        // that the size, 1000, is checked instead.
        if (c.m_iResult != 0)
            EXPECT_FALSE(FileExists("page.txt")) << c.m_pszName;
        else if (c.m_pszFile)
            EXPECT_EQ(FileText("page.txt"), c.m_pszFile) << c.m_pszName;
        else
            EXPECT_EQ(FileText("page.txt").size(), 1000u) << c.m_pszName;
        EXPECT_FALSE(FileExists("page.txt.part")) << c.m_pszName;
    }
}

TEST_F(HttpWebRequestsTest, SilentServerTimesOutAndNobodyListeningFailsToConnect)
{
    CHttpWebRequests::TLimits kShort = m_Limits;
    kShort.m_uTotalTimeoutMs = 300;
    {
        // The same empty answer without the hold is a bad response in the test above; here the
        // connection stays open, so the total time of 300 ms runs out first.
        LocalHttpServer kServer("", true);
        CHttpWebRequests kClient(kShort);
        TDone kDone;
        ASSERT_GE(kClient.HttpSaveFile(Address(kServer.Port()).c_str(), "LOCAL/cache/page.txt", &RecordDone, &kDone),
                  0);
        Wait(kClient, kDone);
        EXPECT_EQ(kDone.m_iResult, CHttpWebRequests::HTTP_TIMEOUT);
    }
    {
        // A head, then silence: the page is not whole.
        LocalHttpServer kServer("HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc", true);
        CHttpWebRequests kClient(kShort);
        TDone kDone;
        ASSERT_GE(kClient.HttpSaveFile(Address(kServer.Port()).c_str(), "LOCAL/cache/page.txt", &RecordDone, &kDone),
                  0);
        Wait(kClient, kDone);
        // Three of ten bytes came before the time ran out. Once the head is in, this counts as an
        // incomplete file and not as a time-out.
        EXPECT_EQ(kDone.m_iResult, CHttpWebRequests::HTTP_FILE_INCOMPLETE);
        EXPECT_FALSE(FileExists("page.txt"));
    }
    // A port nobody listens on any more.
    uint16_t uPort = 0;
    // The inner call stores the port it was given in uPort, and closing the listener at once
    // leaves a valid number with nobody behind it.
    OSSocketClose(OSSocketListenLoopback(0, uPort));
    ASSERT_NE(uPort, 0);
    CHttpWebRequests kClient(m_Limits);
    TDone kDone;
    ASSERT_GE(kClient.HttpSaveFile(Address(uPort).c_str(), "LOCAL/cache/page.txt", &RecordDone, &kDone), 0);
    Wait(kClient, kDone);
    EXPECT_EQ(kDone.m_iResult, CHttpWebRequests::HTTP_CONNECT_FAILED);
}

TEST_F(HttpWebRequestsTest, AddressesAreReadOrRefused)
{
    struct TCase
    {
        const char* m_pszAddress;
        bool m_bRead;
        const char* m_pszHost;
        uint16_t m_uPort;
        const char* m_pszPath;
    };
    // A missing port becomes 80 and a missing path "/". Ports run from 1 to 65535, so 0 and 65536
    // fail, as does a colon with no digits. A space or line break in the path would break up the
    // request line it is copied into.
    const TCase aCases[] = {
        {"http://updates.example/updates/ver.php?distro=0&ver=1.2.0", true, "updates.example", 80,
         "/updates/ver.php?distro=0&ver=1.2.0"},
        {"http://cdn-1.example:8080", true, "cdn-1.example", 8080, "/"},
        {"http://127.0.0.1:65535/x", true, "127.0.0.1", 65535, "/x"},
        {"https://updates.example/", false, "", 0, ""},
        {"ftp://updates.example/", false, "", 0, ""},
        {"http://", false, "", 0, ""},
        {"http://:80/", false, "", 0, ""},
        {"http://host:0/", false, "", 0, ""},
        {"http://host:65536/", false, "", 0, ""},
        {"http://host:/", false, "", 0, ""},
        {"http://host:123456/", false, "", 0, ""},
        {"http://user@host/", false, "", 0, ""},
        {"http://host/a b", false, "", 0, ""},
        {"http://host/a\r\nX-Injected: 1", false, "", 0, ""},
        {"http://host?x", false, "", 0, ""},
    };
    for (const TCase& c : aCases) {
        CHttpWebRequests::TAddress kAddress;
        EXPECT_EQ(CHttpWebRequests::ParseAddress(c.m_pszAddress, kAddress), c.m_bRead) << c.m_pszAddress;
        // After a refusal kAddress is not looked at, so the test promises nothing about its
        // contents.
        if (!c.m_bRead)
            continue;
        EXPECT_EQ(kAddress.m_strHost, c.m_pszHost) << c.m_pszAddress;
        EXPECT_EQ(kAddress.m_uPort, c.m_uPort) << c.m_pszAddress;
        EXPECT_EQ(kAddress.m_strPath, c.m_pszPath) << c.m_pszAddress;
    }
    CHttpWebRequests kClient(m_Limits);
    TDone kDone;
    EXPECT_EQ(kClient.HttpSaveFile("http://host/a b", "LOCAL/cache/x", &RecordDone, &kDone),
              CHttpWebRequests::HTTP_REFUSED);
    EXPECT_EQ(kClient.HttpSaveFile("http://host/", "", &RecordDone, &kDone), CHttpWebRequests::HTTP_REFUSED);
    EXPECT_EQ(kClient.HttpSaveFile(nullptr, "LOCAL/cache/x", &RecordDone, &kDone), CHttpWebRequests::HTTP_REFUSED);
    // Gives a callback the chance to run if a refused call had left one behind; a refusal is told
    // by the return value alone.
    kClient.HttpThink();
    EXPECT_EQ(kDone.m_iCalls, 0);
}

TEST_F(HttpWebRequestsTest, TooManyRequestsAreRefusedAndDestructionCancelsWithoutCallbacks)
{
    CHttpWebRequests::TLimits kOne = m_Limits;
    kOne.m_uMaxRequests = 1;
    // Far longer than the test may take, so the request can end through the client's destruction
    // but not through its time-out.
    kOne.m_uTotalTimeoutMs = 60000;
    LocalHttpServer kServer("", true);
    // Declared outside the client's block, so it is still there to be read, or called back into,
    // while the client is being destroyed.
    TDone kDone;
    const auto tStart = std::chrono::steady_clock::now();
    {
        CHttpWebRequests kClient(kOne);
        ASSERT_GE(kClient.HttpSaveFile(Address(kServer.Port()).c_str(), "LOCAL/cache/a", &RecordDone, &kDone), 0);
        // The held server keeps the first request running, and with a limit of one the second is
        // refused at once; the running count stays 1.
        EXPECT_EQ(kClient.HttpSaveFile(Address(kServer.Port()).c_str(), "LOCAL/cache/b", &RecordDone, &kDone),
                  CHttpWebRequests::HTTP_REFUSED);
        EXPECT_EQ(kClient.GetRunningCount(), 1);
    }
    // The cancel is seen within a receive's slice, far below the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - tStart, std::chrono::seconds(10));
    EXPECT_EQ(kDone.m_iCalls, 0);
    EXPECT_FALSE(FileExists("a"));
}
