/*
 * Stands between the callers of the socket layer and the inner backend, and refuses, drops, copies
 * or delays traffic on the way. SendTo checks the destination, draws the datagram's fate from a
 * seeded sequence, then passes it on or puts a copy in the held queue. No thread or timer empties
 * that queue: while faults are active, SendTo, RecvFrom and waits for reading call Pump, which
 * sends what has come due. Settings come from the environment when the single shim is first used,
 * and afterwards through the free functions at the end.
 */
#include "platform/net/NetFaults.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace
{
struct TPrefix
{
    uint32_t m_uAddress; // host order
    uint32_t m_uMask;
};

// A datagram waiting for its time. It owns a copy of the payload, as the caller may reuse its
// buffer once SendTo has returned.
struct THeld
{
    int m_iHandle;
    int m_iFlags;
    // Time on the inner backend's clock. It may wrap, so it is compared by signed difference.
    uint32_t m_uDue;
    NetSockAddr m_kTo;
    std::vector<uint8_t> m_vecData;
};

bool ParseDottedHost(const char*& p, uint32_t& ruAddress)
{
    uint32_t uAddress = 0;
    for (int i = 0; i < 4; i++)
    {
        if (*p < '0' || *p > '9')
            return false;
        uint32_t uPart = 0;
        while (*p >= '0' && *p <= '9')
        {
            uPart = uPart * 10 + static_cast<uint32_t>(*p++ - '0');
            // Checked after each digit, so a long run of digits stops before uPart can overflow.
            if (uPart > 255)
                return false;
        }
        uAddress = uAddress << 8 | uPart;
        if (i < 3 && *p++ != '.')
            return false;
    }
    ruAddress = uAddress;
    return true;
}

bool ParseNumber(const char*& p, uint32_t uMax, uint32_t& ruValue)
{
    if (*p < '0' || *p > '9')
        return false;
    // 64 bits leave room for one digit too many, so the check below catches the excess before any
    // wrap, even for a uMax of 0xFFFFFFFF.
    uint64_t uValue = 0;
    while (*p >= '0' && *p <= '9')
    {
        uValue = uValue * 10 + static_cast<uint64_t>(*p++ - '0');
        if (uValue > uMax)
            return false;
    }
    ruValue = static_cast<uint32_t>(uValue);
    return true;
}

// A percentage with up to four decimals, in parts per million.
bool ParsePercent(const char*& p, uint32_t& ruPpm)
{
    uint32_t uWhole = 0;
    if (!ParseNumber(p, 100, uWhole))
        return false;
    // 2.5 gives 2 * 10000 plus 5 * 1000, which is 25000.
    uint32_t uPpm = uWhole * 10000;
    if (*p == '.')
    {
        p++;
        uint32_t uScale = 1000;
        if (*p < '0' || *p > '9')
            return false;
        // After four digits uScale is 0, so further decimals are read but add nothing.
        while (*p >= '0' && *p <= '9')
        {
            uPpm += static_cast<uint32_t>(*p++ - '0') * uScale;
            uScale /= 10;
        }
    }
    if (*p == '%')
        p++;
    // The whole part may be 100, so this refuses a text such as 100.5, which makes 1005000.
    if (uPpm > 1000000)
        return false;
    ruPpm = uPpm;
    return true;
}

// The guard and shim over the inner backend.
class NetShim final : public NetBackend
{
public:
    NetShim()
    {
        if (const char* pszAllow = std::getenv("QUANDOR_NET_ALLOW"))
            if (!SetPrefixes(pszAllow))
            {
                // A malformed setting must not leave the guard open.
                m_vecPrefixes.assign(1, TPrefix{0x7F000000u, 0xFF000000u});
                m_bGuard = true;
            }
        if (const char* pszFaults = std::getenv("QUANDOR_NET_FAULTS"))
        {
            // A malformed text is ignored as a whole, and no fault is set.
            NetFaults kFaults;
            if (NetParseFaults(pszFaults, kFaults))
                SetFaults(kFaults);
        }
    }

    NetBackend& Inner() { return m_pInner ? *m_pInner : NetGetPosixBackend(); }
    // The pointer is kept but not owned, so the backend must live as long as it is installed. Null
    // goes back to the POSIX backend.
    void SetInner(NetBackend* pInner)
    {
        std::lock_guard<std::mutex> kLock(m_kMutex);
        // Held datagrams carry handles of the old backend, which could name other sockets in the
        // new one.
        m_lstHeld.clear();
        m_pInner = pInner;
    }

    bool SetPrefixes(const char* pszText)
    {
        // Filled apart from the live list and copied over at the end, so a malformed text leaves
        // the old prefixes in force.
        std::vector<TPrefix> vecPrefixes;
        const char* p = pszText ? pszText : "";
        while (*p)
        {
            TPrefix kPrefix{};
            uint32_t uBits = 32;
            if (!ParseDottedHost(p, kPrefix.m_uAddress))
                return false;
            // The comma operator steps over '/' before the number is read. Without '/' the prefix
            // keeps 32 bits and matches one host.
            if (*p == '/' && (++p, !ParseNumber(p, 32, uBits)))
                return false;
            // A shift by 32 is undefined, hence the case for 0 bits, whose mask 0 matches every
            // address. 16 bits give 0xFFFF0000.
            kPrefix.m_uMask = uBits == 0 ? 0 : 0xFFFFFFFFu << (32 - uBits);
            kPrefix.m_uAddress &= kPrefix.m_uMask;
            vecPrefixes.push_back(kPrefix);
            if (*p == ',')
                p++;
            else if (*p)
                return false;
        }
        std::lock_guard<std::mutex> kLock(m_kMutex);
        m_vecPrefixes = vecPrefixes;
        m_bGuard = !vecPrefixes.empty();
        return true;
    }

    bool Allowed(const NetSockAddr& kTo)
    {
        if (!m_bGuard || Inner().IsLocalOnly())
            return true;
        std::lock_guard<std::mutex> kLock(m_kMutex);
        const uint32_t uAddress = NetNetToHost32(kTo.m_uAddrN);
        for (const TPrefix& kPrefix : m_vecPrefixes)
            if ((uAddress & kPrefix.m_uMask) == kPrefix.m_uAddress)
                return true;
        return false;
    }

    void SetFaults(const NetFaults& kFaults)
    {
        std::lock_guard<std::mutex> kLock(m_kMutex);
        m_kFaults = kFaults;
        // Restarts the random sequence, even when the same faults are set again. Seed 0 is taken
        // as 1.
        m_uRandom = kFaults.m_uSeed ? kFaults.m_uSeed : 1;
        m_bFaults = kFaults.IsActive();
    }
    NetFaults GetFaults()
    {
        std::lock_guard<std::mutex> kLock(m_kMutex);
        return m_kFaults;
    }
    // Fails once the table is full. The same destination added twice takes two places.
    bool AddPartition(const NetSockAddr& kTo)
    {
        std::lock_guard<std::mutex> kLock(m_kMutex);
        if (m_kFaults.m_iPartitions >= NetFaults::MAX_PARTITIONS)
            return false;
        m_kFaults.m_akPartitions[m_kFaults.m_iPartitions++] = kTo;
        m_bFaults = true;
        return true;
    }
    void ClearPartitions()
    {
        std::lock_guard<std::mutex> kLock(m_kMutex);
        m_kFaults.m_iPartitions = 0;
        // Loss, delay or other faults may still be set, so the flag is worked out again rather
        // than cleared.
        m_bFaults = m_kFaults.IsActive();
    }
    bool GuardOn()
    {
        std::lock_guard<std::mutex> kLock(m_kMutex);
        return m_bGuard && !Inner().IsLocalOnly();
    }
    int HeldCount()
    {
        std::lock_guard<std::mutex> kLock(m_kMutex);
        return static_cast<int>(m_lstHeld.size());
    }

    int Open(int iType) override { return Inner().Open(iType); }
    void Close(int iHandle) override
    {
        {
            std::lock_guard<std::mutex> kLock(m_kMutex);
            // Done before the handle is given back: the backend may hand the same number to a new
            // socket, which would then send these datagrams.
            for (auto it = m_lstHeld.begin(); it != m_lstHeld.end();)
                it = it->m_iHandle == iHandle ? m_lstHeld.erase(it) : it + 1;
        }
        Inner().Close(iHandle);
    }
    bool Bind(int iHandle, const NetSockAddr& kAddress) override { return Inner().Bind(iHandle, kAddress); }
    bool Listen(int iHandle, int iBacklog) override { return Inner().Listen(iHandle, iBacklog); }
    int Accept(int iHandle, NetSockAddr* pPeer) override { return Inner().Accept(iHandle, pPeer); }
    bool Connect(int iHandle, const NetSockAddr& kAddress) override
    {
        if (!Allowed(kAddress))
        {
            NetSetLastError(NET_WSAEACCES);
            return false;
        }
        return Inner().Connect(iHandle, kAddress);
    }
    // There is no check here because Connect has already checked the destination. Faults are
    // applied in SendTo.
    int Send(int iHandle, const void* pData, size_t uSize, int iFlags) override
    {
        return Inner().Send(iHandle, pData, uSize, iFlags);
    }
    int Recv(int iHandle, void* pBuffer, size_t uSize, int iFlags) override
    {
        return Inner().Recv(iHandle, pBuffer, uSize, iFlags);
    }

    int SendTo(int iHandle, const void* pData, size_t uSize, int iFlags, const NetSockAddr& kTo) override
    {
        if (!Allowed(kTo))
        {
            NetSetLastError(NET_WSAEACCES);
            return -1;
        }
        if (!m_bFaults)
            return Inner().SendTo(iHandle, pData, uSize, iFlags, kTo);
        // Must come before the lock below, since Pump takes the same mutex. It also lets older
        // datagrams that are due go ahead of this one.
        Pump();
        uint32_t auDelays[2];
        int iCopies = 0;
        {
            std::lock_guard<std::mutex> kLock(m_kMutex);
            // A cut destination reports success and returns before the draws, so it does not move
            // the random sequence.
            for (int i = 0; i < m_kFaults.m_iPartitions; i++)
            {
                const NetSockAddr& kCut = m_kFaults.m_akPartitions[i];
                if (kCut.m_uAddrN == kTo.m_uAddrN && (kCut.m_uPortN == 0 || kCut.m_uPortN == kTo.m_uPortN))
                    return static_cast<int>(uSize);
            }
            // Every datagram draws the same numbers whatever its fate, so a
            // seed gives one sequence of decisions.
            const bool bLost = Chance(m_kFaults.m_uLossPpm);
            const bool bDuplicate = Chance(m_kFaults.m_uDuplicatePpm);
            const bool bReorder = Chance(m_kFaults.m_uReorderPpm);
            const uint32_t uFirst = DrawDelay(bReorder);
            // Drawn even when no second copy is made, which keeps it at five draws for each
            // datagram that gets this far.
            const uint32_t uSecond = DrawDelay(false);
            if (bLost)
                return static_cast<int>(uSize);
            auDelays[iCopies++] = uFirst;
            if (bDuplicate)
                auDelays[iCopies++] = uSecond;
            // Copies with a delay are queued here under the lock; those with delay 0 are sent
            // below, after it is released.
            const uint32_t uNow = Inner().NowMs();
            for (int i = 0; i < iCopies; i++)
                if (auDelays[i] > 0)
                {
                    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
                    m_lstHeld.push_back(THeld{iHandle, iFlags, uNow + auDelays[i], kTo,
                                              std::vector<uint8_t>(pBytes, pBytes + uSize)});
                }
        }
        int iResult = static_cast<int>(uSize);
        // With two immediate copies the second result is returned. A held copy counts as sent, and
        // a later failure is not reported.
        for (int i = 0; i < iCopies; i++)
            if (auDelays[i] == 0)
                iResult = Inner().SendTo(iHandle, pData, uSize, iFlags, kTo);
        return iResult;
    }

    int RecvFrom(int iHandle, void* pBuffer, size_t uSize, int iFlags, NetSockAddr* pFrom) override
    {
        // Comes first so that a datagram due now for a local socket can be read by this same call.
        if (m_bFaults)
            Pump();
        return Inner().RecvFrom(iHandle, pBuffer, uSize, iFlags, pFrom);
    }
    bool SetBlocking(int iHandle, bool bBlocking) override { return Inner().SetBlocking(iHandle, bBlocking); }
    bool SetOption(int iHandle, int iOption, int iValue) override
    {
        return Inner().SetOption(iHandle, iOption, iValue);
    }
    int GetSocketError(int iHandle) override { return Inner().GetSocketError(iHandle); }
    bool GetSockName(int iHandle, NetSockAddr& rkAddress) override { return Inner().GetSockName(iHandle, rkAddress); }

    int Wait(int iHandle, int iEvents, uint32_t uMs, int& riReady) override
    {
        if (!m_bFaults || !(iEvents & NET_WAIT_READ))
            return Inner().Wait(iHandle, iEvents, uMs, riReady);
        // Held datagrams may be due for this very socket: wait in slices up
        // to the next one's time.
        const uint32_t uStart = Inner().NowMs();
        while (true)
        {
            Pump();
            const uint32_t uNow = Inner().NowMs();
            const uint32_t uSpent = uNow - uStart;
            // With 100 ms asked for, 30 spent and a datagram due in 25, the slice is 70 cut down
            // to 25. The next round pumps that datagram and waits on.
            uint32_t uSlice = uMs == NET_WAIT_FOREVER ? NET_WAIT_FOREVER : (uSpent >= uMs ? 0 : uMs - uSpent);
            uint32_t uNext = 0;
            if (NextDue(uNow, uNext) && uNext < uSlice)
                uSlice = uNext;
            const int iResult = Inner().Wait(iHandle, iEvents, uSlice, riReady);
            // The in-memory backend returns at once and its clock stands still during the call, so
            // looping on would not end.
            if (iResult != 0 || (uMs != NET_WAIT_FOREVER && Inner().NowMs() - uStart >= uMs) ||
                Inner().IsLocalOnly())
                return iResult;
        }
    }

    uint32_t NowMs() override { return Inner().NowMs(); }
    bool IsLocalOnly() const override { return m_pInner ? m_pInner->IsLocalOnly() : false; }

private:
    // The caller holds the mutex. The low eight bits are dropped because in a generator of this
    // kind they repeat after short periods.
    uint32_t NextRandom()
    {
        m_uRandom = m_uRandom * 1664525u + 1013904223u;
        return m_uRandom >> 8;
    }
    bool Chance(uint32_t uPpm)
    {
        // The draw lies in 0 to 999999, so 0 ppm never hits and 1000000 always does.
        const uint32_t uDraw = NextRandom() % 1000000u;
        return uDraw < uPpm;
    }
    // Delay 50 and jitter 20 draw 0 to 40 and give 30 to 70 ms. Reordering adds 50 + 20 + 20,
    // which makes 120 to 160.
    uint32_t DrawDelay(bool bReorder)
    {
        const uint32_t uJitter = m_kFaults.m_uJitterMs;
        const uint32_t uDraw = NextRandom() % (2 * uJitter + 1);
        // Signed, since a jitter larger than the delay can go below zero. The result is then 0 and
        // the datagram is not held.
        int64_t iDelay = static_cast<int64_t>(m_kFaults.m_uDelayMs) + static_cast<int64_t>(uDraw) - uJitter;
        // A reordered datagram is held past the ones sent after it.
        if (bReorder)
            iDelay += m_kFaults.m_uDelayMs + uJitter + 20;
        return iDelay < 0 ? 0 : static_cast<uint32_t>(iDelay);
    }
    // Gives the time until the earliest held datagram, 0 if it is overdue. ruIn is set only when
    // the result is true.
    bool NextDue(uint32_t uNow, uint32_t& ruIn)
    {
        std::lock_guard<std::mutex> kLock(m_kMutex);
        bool bAny = false;
        for (const THeld& kHeld : m_lstHeld)
        {
            const int32_t iIn = static_cast<int32_t>(kHeld.m_uDue - uNow);
            const uint32_t uIn = iIn < 0 ? 0 : static_cast<uint32_t>(iIn);
            if (!bAny || uIn < ruIn)
                ruIn = uIn;
            bAny = true;
        }
        return bAny;
    }
    void Pump()
    {
        // Due datagrams are moved out under the lock and sent after it, so a slow send does not
        // keep other threads from the shim.
        std::vector<THeld> vecDue;
        {
            std::lock_guard<std::mutex> kLock(m_kMutex);
            if (m_lstHeld.empty())
                return;
            const uint32_t uNow = Inner().NowMs();
            // The signed difference works across a wrap: due 0x10 seen at 0xFFFFFFF0 gives -32, so
            // 32 ms are left.
            for (auto it = m_lstHeld.begin(); it != m_lstHeld.end();)
                if (static_cast<int32_t>(uNow - it->m_uDue) >= 0)
                {
                    vecDue.push_back(std::move(*it));
                    it = m_lstHeld.erase(it);
                }
                else
                    ++it;
        }
        // A late send may fail, and its error must not replace the one the caller reads for its
        // own call.
        const int iSaved = NetGetLastError();
        for (const THeld& kHeld : vecDue)
            Inner().SendTo(kHeld.m_iHandle, kHeld.m_vecData.data(), kHeld.m_vecData.size(), kHeld.m_iFlags,
                           kHeld.m_kTo);
        NetSetLastError(iSaved);
    }

    NetBackend* m_pInner = nullptr;
    // Covers the prefix list, the fault settings, the random state and the held queue. It is not
    // recursive, so code holding it must not call Pump, NextDue or Allowed.
    std::mutex m_kMutex;
    std::vector<TPrefix> m_vecPrefixes;
    std::atomic<bool> m_bGuard{false};
    NetFaults m_kFaults;
    // Read without the lock on the fast path; written under it.
    std::atomic<bool> m_bFaults{false};
    uint32_t m_uRandom = 1;
    std::deque<THeld> m_lstHeld;
};

NetShim& Shim()
{
    // Built on first use, which is when the environment variables are read. Changing them later
    // has no effect.
    static NetShim s_kShim;
    return s_kShim;
}
} // namespace

NetBackend& NetGetBackend()
{
    return Shim();
}

void NetSetInnerBackend(NetBackend* pBackend)
{
    Shim().SetInner(pBackend);
}

bool NetParseFaults(const char* pszText, NetFaults& rkFaults)
{
    // Starts from the defaults, so a key left out of the text gets its default and not the value
    // rkFaults had.
    NetFaults kFaults;
    const char* p = pszText ? pszText : "";
    while (*p)
    {
        const char* pszKey = p;
        while (*p && *p != '=')
            p++;
        if (*p != '=')
            return false;
        const size_t uKey = static_cast<size_t>(p - pszKey);
        p++;
        // The key is not terminated in the text, so its length is compared as well; otherwise a
        // shorter key would match as a prefix.
        auto Is = [&](const char* pszName) { return std::strlen(pszName) == uKey && !std::strncmp(pszKey, pszName, uKey); };
        bool bOk;
        if (Is("seed"))
            bOk = ParseNumber(p, 0xFFFFFFFFu, kFaults.m_uSeed);
        else if (Is("loss"))
            bOk = ParsePercent(p, kFaults.m_uLossPpm);
        else if (Is("dup"))
            bOk = ParsePercent(p, kFaults.m_uDuplicatePpm);
        else if (Is("reorder"))
            bOk = ParsePercent(p, kFaults.m_uReorderPpm);
        else if (Is("delay"))
            bOk = ParseNumber(p, 60000, kFaults.m_uDelayMs);
        else if (Is("jitter"))
            bOk = ParseNumber(p, 60000, kFaults.m_uJitterMs);
        else if (Is("drop"))
        {
            // Each destination takes one place, and a repeated key adds to the list, while for the
            // other keys the last value wins.
            bOk = true;
            while (bOk)
            {
                uint32_t uAddress = 0, uPort = 0;
                bOk = kFaults.m_iPartitions < NetFaults::MAX_PARTITIONS && ParseDottedHost(p, uAddress) &&
                      *p++ == ':' && ParseNumber(p, 65535, uPort);
                if (bOk)
                    kFaults.m_akPartitions[kFaults.m_iPartitions++] =
                        NetMakeAddress(uAddress, static_cast<uint16_t>(uPort));
                if (*p != '+')
                    break;
                p++;
            }
        }
        else
            bOk = false;
        if (!bOk)
            return false;
        if (*p == ',')
            p++;
        else if (*p)
            return false;
    }
    rkFaults = kFaults;
    return true;
}

void NetSetFaults(const NetFaults& kFaults)
{
    Shim().SetFaults(kFaults);
}

NetFaults NetGetFaults()
{
    return Shim().GetFaults();
}

bool NetAddPartition(const NetSockAddr& kDestination)
{
    return Shim().AddPartition(kDestination);
}

void NetClearPartitions()
{
    Shim().ClearPartitions();
}

int NetHeldDatagramCount()
{
    return Shim().HeldCount();
}

bool NetSetAllowedPrefixes(const char* pszText)
{
    return Shim().SetPrefixes(pszText);
}

bool NetDestinationAllowed(const NetSockAddr& kDestination)
{
    return Shim().Allowed(kDestination);
}

bool NetGuardActive()
{
    return Shim().GuardOn();
}
