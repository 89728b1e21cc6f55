/*
 * Keeps the player record of each lobby slot in step with the network and with the lobby screen.
 * Incoming field bytes enter through ApplyPlayerField, which checks them and hands them to setters
 * that store the change and post a UI event. In the other direction SendPlayerField turns a field
 * of the record into bytes and publishes it under the same field number, so the two switches must
 * agree on each layout. The host also settles seat requests and color clashes and publishes its
 * answers as ordinary fields. Structured player data travels as text whose size and brace depth
 * are checked before parsing.
 */
#include "Src/Game/Net/GameLobbyPlayers.h"


#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "Src/Common/Data/DataTreeParser.h"
#include "library/foundation/CQMemoryStream.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarTree.h"
#include "library/net/CQLobby.h"
#include "library/net/CQNetAddress.h"
#include "library/net/CQSocket.h"
#include "library/net/CQUDPLobby.h"
#include "platform/os/OSRandom.h"

namespace
{
// Adapter that lets CGameLobby work against an interface instead of CQLobby. It holds only a
// reference, so the lobby must outlive the link.
class CLobbyPlayersLink : public IStagingLobbyLink
{
public:
    explicit CLobbyPlayersLink(CQLobby& kLobby) : m_kLobby(kLobby) {}
    bool GetSlotValue(int iSlot, int32_t* piValue) override { return m_kLobby.GetSlotValue(iSlot, piValue); }
    uint8_t GetOwnSlot() override { return m_kLobby.GetOwnSlot(); }
    bool IsHost() override { return m_kLobby.IsHost(); }
    bool IsClosed() override { return m_kLobby.IsClosed(); }
    void PublishKey(int iSlot, int iKey, const uint8_t* pData, uint32_t uLength) override
    {
        // The key is given its length first, then filled through the pointer that GetKey returns,
        // and only then sent. If no buffer comes back, or a shorter one than asked for, nothing is
        // copied or sent.
        m_kLobby.SetKey(iSlot, iKey, uLength);
        uint32_t uHeld = 0;
        uint8_t* pKey = m_kLobby.GetKey(iSlot, iKey, &uHeld, 0);
        if (!pKey || uHeld < uLength)
            return;
        // A zero length skips the copy, because pData may be null then, but the empty key is still
        // sent.
        if (uLength)
            std::memcpy(pKey, pData, uLength);
        m_kLobby.SendKey(iSlot, iKey, 255);
    }
    // Only a CQUDPLobby yields a socket here. Any other lobby gives null, which ApplyAddresses
    // treats as a refusal. The caller owns the returned address and must delete it or hand it to a
    // smart pointer.
    CQNetAddress* CreateAddress() override
    {
        auto* pUDP = dynamic_cast<CQUDPLobby*>(&m_kLobby);
        CQSocket* pSocket = pUDP ? pUDP->GetSocket() : nullptr;
        return pSocket ? pSocket->CreateAddress() : nullptr;
    }
    // The text goes in as an argument and not as the format, so percent signs in player names or
    // data are printed as they are.
    void Log(const char* pszText) override { m_kLobby.Log("%s", pszText); }
    void SetPlayerGlobalKey(const char* /*pszKey*/, const char* /*pszValue*/) override {}

private:
    CQLobby& m_kLobby;
};

// Forwards parser errors to the caller's log function. The function is held by reference and must
// outlive the sink; an empty function drops the reports.
class CPlayerTreeSink : public CQDataParseSink
{
public:
    explicit CPlayerTreeSink(const std::function<void(const char*)>& fnLog) : m_fnLog(fnLog) {}
    void OnDataParseError(const CQString& report) override
    {
        if (m_fnLog)
            m_fnLog(report.GetText());
    }

private:
    const std::function<void(const char*)>& m_fnLog;
};

// Brace depth outside quoted texts.
bool PlayerTreeDepthFits(const char* p, size_t n, int iLimit)
{
    int iDepth = 0;
    char cQuote = 0;
    for (size_t i = 0; i < n; ++i) {
        const char c = p[i];
        if (cQuote) {
            // A quote ends at its own kind of mark or at the end of the line, so an unclosed quote
            // hides braces on that line only. The other kind of mark inside a quote is plain text.
            if (c == cQuote || c == '\n' || c == '\r')
                cQuote = 0;
        } else if (c == '"' || c == '\'') {
            cQuote = c;
        } else if (c == '{') {
            // The limit is the deepest level still allowed: with a limit of 1, "{}" fits and
            // "{{}}" fails at its second brace.
            if (++iDepth > iLimit)
                return false;
        } else if (c == '}' && iDepth > 0) {
            --iDepth;
        }
    }
    return true;
}

// Writes one entry per line and calls itself for subtrees. An item "a" with value text 1 and a
// child "b" with value text 2 becomes "a=1{", "b=2" and "}" on three lines. ApplyTreeField
// compares these texts to detect a change, so the output must depend on nothing but the tree.
void AppendTreeText(CQString& out, CQVarTree& kTree)
{
    bool bFirst = true;
    for (int i = 0; i < kTree.GetItemCount(); ++i) {
        TVarTreeItem* pItem = kTree.GetItem(i);
        if (CQVarIterator::IsHiddenName(pItem->m_sidName))
            continue;
        // The separator goes before each entry but the first one written, so skipped hidden items
        // leave no blank line and the text has no trailing newline.
        if (!bFirst)
            out.Append("\n");
        bFirst = false;
        out.AppendString(IdToPathText(pItem->m_sidName));
        const bool bChildren = pItem->m_pSubtree && pItem->m_pSubtree->GetItemCount() > 0;
        // One equals sign serves both the value and the subtree; an item with neither is written
        // as its bare name.
        if (pItem->m_pValue || bChildren)
            out.Append("=");
        if (pItem->m_pValue)
            out.AppendString(pItem->m_pValue->ToValueText());
        if (bChildren) {
            out.Append("{\n");
            AppendTreeText(out, *pItem->m_pSubtree);
            out.Append("\n}");
        }
    }
}

uint32_t ReadLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Lowest byte first, whatever the machine's own order: 0x01020304 is appended as 04 03 02 01,
// which ReadLE32 turns back into the same number.
void WriteLE32(std::vector<uint8_t>& v, uint32_t u)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

uint32_t SystemRandom32()
{
    uint32_t u = 0;
    OSRandomBytes(&u, sizeof u);
    return u;
}
}  // namespace

std::unique_ptr<IStagingLobbyLink> MakeStagingLobbyLink(CQLobby& kLobby)
{
    return std::make_unique<CLobbyPlayersLink>(kLobby);
}

// The result is a string literal, so it needs no freeing. PostSlotChanged sends it to the UI as
// the slot's type.
const char* SlotValueText(int32_t iValue)
{
    switch (iValue) {
    case 0: return "player";
    case 3: return "aieasy";
    case 4: return "aihard";
    case 5: return "closed";
    case 6: return "open";
    case 7: return "random";
    default: return "unknown";
    }
}

// Case is ignored. Null and unlisted words give 8, which SlotValueText shows as "unknown". The
// word "player" is not in the table either, so text cannot produce the value 0 of a human slot.
int32_t SlotValueFromText(const char* pszText)
{
    static const struct { const char* m_pszText; int32_t m_iValue; } s_aValues[] = {
        {"aieasy", 3}, {"aihard", 4}, {"closed", 5}, {"open", 6}, {"random", 7}};
    if (!pszText)
        return 8;
    for (const auto& k : s_aValues)
        if (strcasecmp(pszText, k.m_pszText) == 0)
            return k.m_iValue;
    return 8;
}

CQString VarObjectToText(CQVarObject* pObject)
{
    CQString out;
    // The cast yields null both for a null object and for one that is not a tree, so either gives
    // an empty text.
    if (auto* pTree = dynamic_cast<CQVarTree*>(pObject))
        AppendTreeText(out, *pTree);
    return out;
}

// Returns null only when the text is too long or nested too deep. Syntax errors go to the log
// through the sink, and the tree is still returned with whatever the parser put into it.
CQVarObjectPtr ParsePlayerTree(const char* pszText, size_t uLength, const std::function<void(const char*)>& fnLog)
{
    if (uLength > CGameLobby::MAX_TREE_TEXT) {
        if (fnLog)
            fnLog("player data text too long");
        return {};
    }
    // Depth is checked before any tree is built. AppendTreeText recurses once per level, so this
    // also bounds its stack use when the tree is written out again.
    if (!PlayerTreeDepthFits(pszText, uLength, CGameLobby::MAX_TREE_DEPTH)) {
        if (fnLog)
            fnLog("player data text nested too deep");
        return {};
    }
    CQVarObjectPtr spTree(new CQVarTree);
    CPlayerTreeSink sink(fnLog);
    // Entries until a closing brace or the end.
    std::string strCopy(pszText, uLength);
    // The parser gets a plain pointer without a length, so it needs the terminating zero that the
    // copy supplies; the caller's buffer may lack one.
    const char* pszCursor = strCopy.c_str();
    ParseDataTreeEntries(static_cast<CQVarTree&>(*spTree), pszCursor, "player data", CQSID(), &sink);
    return spTree;
}

// Reverses the newline to '~' replacement made by PublishPlayerLogo, then parses as usual. A null
// value gives a null result.
CQVarObjectPtr ParsePlayerLogoKey(const char* pszValue, const std::function<void(const char*)>& fnLog)
{
    if (!pszValue)
        return {};
    // Reading one character past the limit keeps the scan bounded while an overlong text still
    // measures as too long, so ParsePlayerTree rejects it instead of parsing a cut-off piece.
    const size_t uLength = strnlen(pszValue, CGameLobby::MAX_TREE_TEXT + 1);
    std::string strText(pszValue, uLength);
    for (char& c : strText)
        if (c == '~')
            c = '\n';
    return ParsePlayerTree(strText.data(), strText.size(), fnLog);
}

CGameLobby::CGameLobby(IStagingLobbyLink& kLink) : m_kLink(kLink) {}

CGameLobby::~CGameLobby() = default;

void CGameLobby::Log(const char* pszFormat, ...)
{
    char acText[512];
    va_list args;
    va_start(args, pszFormat);
    // Output is cut to 511 characters plus the terminating zero, so a longer message loses its end
    // but cannot overrun the buffer.
    std::vsnprintf(acText, sizeof acText, pszFormat, args);
    va_end(args);
    m_kLink.Log(acText);
}

// Returns null for a slot out of range. A record already in the slot is destroyed, so pointers to
// it die here. The returned pointer stays owned by the array and is valid until DeletePlayer or
// the next CreatePlayer for that slot.
TMPPlayerData* CGameLobby::CreatePlayer(int iSlot)
{
    if (iSlot < 0 || iSlot >= int(MAX_SLOTS))
        return nullptr;
    auto p = std::make_unique<TMPPlayerData>();
    p->m_ucLobbySlot = static_cast<uint8_t>(iSlot);
    // The starting color equals the slot number, which gives each slot a different one. The color
    // lookup counts from 1, hence the added 1: slot 0 asks for color 1.
    p->m_ucColor = static_cast<uint8_t>(iSlot);
    if (m_fnColors)
        p->m_uColorValue = m_fnColors(iSlot + 1);
    p->m_uChecksum = m_uLocalChecksum;
    p->m_uCookie = SystemRandom32();
    m_apPlayers[iSlot] = std::move(p);
    return m_apPlayers[iSlot].get();
}

void CGameLobby::DeletePlayer(int iSlot)
{
    if (iSlot >= 0 && iSlot < int(MAX_SLOTS))
        m_apPlayers[iSlot].reset();
}

TMPPlayerData* CGameLobby::GetPlayer(int iSlot) const
{
    return iSlot >= 0 && iSlot < int(MAX_SLOTS) ? m_apPlayers[iSlot].get() : nullptr;
}

// A local override wins over the lobby's own value. If the link cannot answer, the result is 8,
// the same value SlotValueFromText gives for unknown text.
int32_t CGameLobby::EffectiveSlotValue(const TMPPlayerData& kPlayer)
{
    if (kPlayer.m_iSlotOverride != TMPPlayerData::NO_OVERRIDE)
        return kPlayer.m_iSlotOverride;
    int32_t iValue = 8;
    if (!m_kLink.GetSlotValue(kPlayer.m_ucLobbySlot, &iValue))
        return 8;
    return iValue;
}

// Writes the item count, then six values per item. ReadItems takes them back by order alone, since
// they all carry the same empty name, so a change here needs the same change there.
std::vector<uint8_t> CGameLobby::WriteItems(const TMPPlayerData& kPlayer)
{
    std::vector<uint8_t> vecBuffer(MAX_ITEM_STREAM);
    CQMemoryStream kStream(vecBuffer.data(), static_cast<uint32_t>(vecBuffer.size()));
    const CQSID sidNone;
    kStream.SetVar(sidNone, int_(static_cast<int32_t>(kPlayer.m_lstItems.size())));
    for (const TMPPlayerData::TItem& k : kPlayer.m_lstItems) {
        kStream.SetVar(sidNone, str(k.m_sidSlot.GetText()));
        kStream.SetVar(sidNone, str(k.m_sidSecondSlot.GetText()));
        kStream.SetVar(sidNone, int_(k.m_iSlot));
        kStream.SetVar(sidNone, int_(k.m_iTemplateId));
        kStream.SetVar(sidNone, int_(k.m_iLevel));
        kStream.SetVar(sidNone, int_(k.m_bFlag ? 1 : 0));
    }
    // The buffer starts at the largest allowed size and is cut to what was written, so only used
    // bytes are published.
    vecBuffer.resize(kStream.GetPosition());
    return vecBuffer;
}

bool CGameLobby::ReadItems(TMPPlayerData& kPlayer, const uint8_t* pData, uint32_t uLength)
{
    if (uLength > MAX_ITEM_STREAM)
        return false;
    std::vector<uint8_t> vecCopy(pData, pData + uLength);
    CQMemoryStream kStream(vecCopy.data(), uLength);
    const CQSID sidNone;
    int_ kCount;
    // The count comes from another machine and drives the loop below, so a negative one or one
    // above MAX_ITEMS is rejected before anything is read for it.
    if (!kStream.GetVar(sidNone, kCount) || kCount.m_iValue < 0 || uint32_t(kCount.m_iValue) > MAX_ITEMS)
        return false;
    TMPPlayerData::TItemList vecItems;
    for (int32_t i = 0; i < kCount.m_iValue; ++i) {
        str kSlotName, kSecond;
        int_ kSlot, kTemplate, kLevel, kFlag;
        if (!kStream.GetVar(sidNone, kSlotName) || !kStream.GetVar(sidNone, kSecond) ||
            !kStream.GetVar(sidNone, kSlot) || !kStream.GetVar(sidNone, kTemplate) ||
            !kStream.GetVar(sidNone, kLevel) || !kStream.GetVar(sidNone, kFlag))
            return false;
        // Known slot names only: another machine's text adds no id.
        TMPPlayerData::TItem k;
        k.m_sidSlot = CQSID(kSlotName.m_Text.GetText(), false);
        k.m_sidSecondSlot = CQSID(kSecond.m_Text.GetText(), false);
        k.m_iSlot = kSlot.m_iValue;
        k.m_iTemplateId = kTemplate.m_iValue;
        k.m_iLevel = kLevel.m_iValue;
        k.m_bFlag = kFlag.m_iValue != 0;
        vecItems.push_back(k);
    }
    // Items are gathered in a local list and moved in only after the last one was read, so a short
    // or damaged stream leaves the player's old list untouched.
    kPlayer.m_lstItems = std::move(vecItems);
    return true;
}

// Publishes one field of the record. A number at or above FIELD_COUNT means the whole record, sent
// field by field; a negative one does nothing. Fields without data, such as a missing tree,
// address or report, return early and leave the published key as it was.
void CGameLobby::SendPlayerField(TMPPlayerData& kPlayer, int iField)
{
    if (iField < 0)
        return;
    if (iField >= int(FIELD_COUNT)) {
        for (int i = 0; i < int(FIELD_COUNT); ++i)
            SendPlayerField(kPlayer, i);
        return;
    }
    std::vector<uint8_t> v;
    auto Text = [&v](const CQString& s) {
        const char* p = s.GetText();
        // The terminating zero is sent too, so "abc" takes 4 bytes. This is why the receiver
        // allows MAX_TREE_TEXT + 1 bytes for tree fields.
        v.assign(p, p + std::strlen(p) + 1);
    };
    switch (iField) {
    case 0: Text(kPlayer.m_strName); break;
    case 1: WriteLE32(v, kPlayer.m_ucColor); break;
    case 2: WriteLE32(v, kPlayer.m_uPositionWord); break;
    case 3: v = WriteItems(kPlayer); break;
    case 4:
    case 5:
    case 6: {
        const CQVarObjectPtr& sp = iField == 4 ? kPlayer.m_spUserData
                                   : iField == 5 ? kPlayer.m_spUserPrefs
                                                 : kPlayer.m_spUserLogo;
        if (!sp)
            return;
        Text(VarObjectToText(sp.Get()));
        break;
    }
    case 7: WriteLE32(v, static_cast<uint32_t>(kPlayer.m_iRace)); break;
    case 8: WriteLE32(v, kPlayer.m_uChecksum); break;
    case 9: {
        if (!kPlayer.m_spPublicAddress || !kPlayer.m_spPrivateAddress)
            return;
        const int n = kPlayer.m_spPublicAddress->GetSockAddrLength();
        // Both addresses must have the same length, because the message carries no lengths of its
        // own and the receiver splits it at fixed offsets.
        if (n <= 0 || n != kPlayer.m_spPrivateAddress->GetSockAddrLength())
            return;
        // Layout is cookie, public address, private address. With 16-byte addresses that makes 4 +
        // 16 + 16 = 36 bytes.
        WriteLE32(v, kPlayer.m_uCookie);
        const auto* pPublic = static_cast<const uint8_t*>(kPlayer.m_spPublicAddress->GetSockAddr());
        const auto* pPrivate = static_cast<const uint8_t*>(kPlayer.m_spPrivateAddress->GetSockAddr());
        v.insert(v.end(), pPublic, pPublic + n);
        v.insert(v.end(), pPrivate, pPrivate + n);
        break;
    }
    case 10: v.push_back(kPlayer.m_bReady); break;
    case 11: v.push_back(kPlayer.m_ucLoadingPercent); break;
    case 12:
        if (kPlayer.m_vecReportData.empty())
            return;
        v = kPlayer.m_vecReportData;
        break;
    default: return;
    }
    m_kLink.PublishKey(kPlayer.m_ucLobbySlot, iField, v.data(), static_cast<uint32_t>(v.size()));
}

// Takes the cookie and two address records, or refuses and leaves the player unchanged: all checks
// come before the first write to the record.
bool CGameLobby::ApplyAddresses(TMPPlayerData& kPlayer, const uint8_t* pData, uint32_t uLength)
{
    if (uLength != 4 + 2 * ADDRESS_RECORD_BYTES)
        return false;
    // Both records IPv4 (family 2, little-endian 16 bits).
    for (int i = 0; i < 2; ++i) {
        const uint8_t* p = pData + 4 + i * ADDRESS_RECORD_BYTES;
        if (p[0] != 2 || p[1] != 0)
            return false;
    }
    CQNetAddress* apNew[2] = {m_kLink.CreateAddress(), m_kLink.CreateAddress()};
    bool bFits = apNew[0] && apNew[1];
    for (CQNetAddress* p : apNew)
        if (p && p->GetSockAddrLength() < int(ADDRESS_RECORD_BYTES))
            bFits = false;
    if (!bFits) {
        // One of the two may have been created while the other was not. Both are still owned here,
        // and deleting null is harmless.
        delete apNew[0];
        delete apNew[1];
        return false;
    }
    kPlayer.m_uCookie = ReadLE32(pData);
    for (int i = 0; i < 2; ++i) {
        // The native address may be longer than the record, so the bytes beyond it are zeroed
        // first.
        std::memset(apNew[i]->GetSockAddr(), 0, static_cast<size_t>(apNew[i]->GetSockAddrLength()));
        std::memcpy(apNew[i]->GetSockAddr(), pData + 4 + i * ADDRESS_RECORD_BYTES, ADDRESS_RECORD_BYTES);
    }
    // An address already known stays.
    if (!kPlayer.m_spPublicAddress)
        kPlayer.m_spPublicAddress.reset(apNew[0]);
    else
        delete apNew[0];
    if (!kPlayer.m_spPrivateAddress)
        kPlayer.m_spPrivateAddress.reset(apNew[1]);
    else
        delete apNew[1];
    return true;
}

// Returns false, with the old tree kept, when the text is refused for size or depth.
bool CGameLobby::ApplyTreeField(TMPPlayerData& kPlayer, CQVarObjectPtr& rspTarget, uint32_t uFlag,
                                const char* pszText, size_t uLength)
{
    const size_t uText = strnlen(pszText, uLength);
    CQVarObjectPtr spNew = ParsePlayerTree(pszText, uText, [this](const char* psz) { m_kLink.Log(psz); });
    if (!spNew)
        return false;
    // Trees are compared by their written form, so differences in spacing alone in the incoming
    // text need not count as a change. The first tree always counts as one, even if it is empty.
    const bool bChanged = !rspTarget || std::strcmp(VarObjectToText(rspTarget.Get()).GetText(), VarObjectToText(spNew.Get()).GetText()) != 0;
    rspTarget = spNew;
    if (bChanged)
        PostSlotChanged(kPlayer, uFlag);
    return true;
}

void CGameLobby::SetUserData(TMPPlayerData& kPlayer, const char* pszText, size_t uLength)
{
    ApplyTreeField(kPlayer, kPlayer.m_spUserData, SLOT_USERDATA, pszText, uLength);
}

void CGameLobby::SetUserPrefs(TMPPlayerData& kPlayer, const char* pszText, size_t uLength)
{
    ApplyTreeField(kPlayer, kPlayer.m_spUserPrefs, SLOT_USERPREFS, pszText, uLength);
}

void CGameLobby::SetUserLogo(TMPPlayerData& kPlayer, const char* pszText, size_t uLength)
{
    // The logo is stored under the player's current name, so the name has to be applied before the
    // logo for the two to match.
    if (ApplyTreeField(kPlayer, kPlayer.m_spUserLogo, SLOT_USERLOGO, pszText, uLength) &&
        (m_iGameType == 1 || m_iGameType == 2))
        StoreAutomatchLogo(kPlayer.m_strName, kPlayer.m_spUserLogo.Get());
}

// Entry point for a received field. Lengths are checked before bytes are read, and a value that
// fails is logged and dropped. The setters called here do not publish the value again; only the
// host's own corrections go back out.
void CGameLobby::ApplyPlayerField(int iField, uint32_t uLength, TMPPlayerData& kPlayer, const uint8_t* pData)
{
    // Null data is accepted only with length 0. The fixed-size number and flag cases refuse that
    // length before they touch the pointer.
    if (iField < 0 || iField >= int(FIELD_COUNT) || (!pData && uLength))
        return;
    auto Refuse = [&]() { Log("player field %d of slot %d refused (%u bytes)", iField, kPlayer.m_ucLobbySlot, uLength); };
    const char* pszText = reinterpret_cast<const char*>(pData);
    switch (iField) {
    case 0: {
        // The name ends at the first zero or at the end of the data, whichever comes first, so a
        // missing terminator is harmless.
        const size_t n = strnlen(pszText ? pszText : "", uLength);
        if (n > MAX_NAME_CHARS)
            return Refuse();
        SetName(kPlayer, CQString::FromBuffer(pszText ? pszText : "", static_cast<int>(n)).GetText());
        return;
    }
    case 1:
    case 2:
    case 7:
    case 8: {
        if (uLength != 4)
            return Refuse();
        const uint32_t u = ReadLE32(pData);
        if (iField == 1) {
            SetColor(kPlayer, static_cast<uint8_t>(u));
            // The color is stored first and checked after, and only by the host, so two machines
            // cannot settle the same clash in different ways. The correction reaches the others as
            // field 1.
            if (m_kLink.IsHost())
                ResolveColor(kPlayer);
        } else if (iField == 2) {
            ApplyPositionWord(kPlayer, u);
        } else if (iField == 7) {
            SetRace(kPlayer, static_cast<int32_t>(u));
        } else {
            kPlayer.m_uChecksum = u;
        }
        return;
    }
    case 3:
        if (!ReadItems(kPlayer, pData, uLength))
            Refuse();
        return;
    case 4:
    case 5:
    case 6: {
        if (uLength > MAX_TREE_TEXT + 1)
            return Refuse();
        bool bDone = iField == 4   ? ApplyTreeField(kPlayer, kPlayer.m_spUserData, SLOT_USERDATA, pszText, uLength)
                     : iField == 5 ? ApplyTreeField(kPlayer, kPlayer.m_spUserPrefs, SLOT_USERPREFS, pszText, uLength)
                                   : false;
        if (iField == 6) {
            SetUserLogo(kPlayer, pszText, uLength);
            bDone = true;
        }
        if (!bDone)
            Refuse();
        return;
    }
    case 9:
        // An empty address field means there is nothing to apply yet, so it passes without a log
        // line.
        if (uLength == 0)
            return;
        if (!ApplyAddresses(kPlayer, pData, uLength))
            Refuse();
        return;
    case 10:
    case 11:
        if (uLength != 1)
            return Refuse();
        if (iField == 10)
            SetReady(kPlayer, pData[0] != 0);
        else
            SetLoadingPercent(kPlayer, pData[0] > 100 ? 100 : pData[0]);
        return;
    case 12:
        if (uLength != REPORT_BYTES)
            return Refuse();
        kPlayer.m_vecReportData.assign(pData, pData + uLength);
        return;
    default: return;
    }
}

void CGameLobby::PostSidesList()
{
    TLobbyUITable kSides;
    // Players without a name are left out, because the name is the key of the table.
    for (const auto& sp : m_apPlayers)
        if (sp && !sp->m_strName.IsEmpty())
            kSides.Set(sp->m_strName.GetText(), TLobbyUIValue::Number(sp->Side()));
    ILobbyUIEvents::Send("AUTOFINDGAME_PLAYERSCHANGED", {{"argPlayers", TLobbyUIValue::Table(kSides)}});
}

// The same name again does nothing, so a repeated field causes no second join message. The new
// name is stored before the events go out, since PostSidesList reads it from the record.
void CGameLobby::SetName(TMPPlayerData& kPlayer, const char* pszName)
{
    if (std::strcmp(kPlayer.m_strName.GetText(), pszName) == 0)
        return;
    kPlayer.m_strName = pszName;
    int32_t iValue = 8;
    // Only slots whose lobby value is 0 are announced as joining, so a name set on a
    // computer-controlled slot stays out of the chat.
    if (m_kLink.GetSlotValue(kPlayer.m_ucLobbySlot, &iValue) && iValue == 0)
        ILobbyUIEvents::Send("GLCHAT_PLAYERJOIN", {{"argId", TLobbyUIValue::Number(kPlayer.m_ucLobbySlot)},
                                                   {"argPlayer", TLobbyUIValue::Text(pszName)}});
    if (m_iGameType == 2)
        PostSidesList();
    PostSlotChanged(kPlayer, SLOT_NAME);
}

void CGameLobby::SetColor(TMPPlayerData& kPlayer, uint8_t ucColor)
{
    if (kPlayer.m_ucColor == ucColor)
        return;
    // The old color is remembered so that ResolveColor can go back to it when the new one is
    // taken.
    kPlayer.m_ucPreviousColor = kPlayer.m_ucColor;
    kPlayer.m_ucColor = ucColor;
    kPlayer.m_uColorValue = m_fnColors ? m_fnColors(ucColor + 1) : 0;
    PostSlotChanged(kPlayer, SLOT_COLOR);
}

void CGameLobby::SetRace(TMPPlayerData& kPlayer, int32_t iRace)
{
    if (kPlayer.m_iRace == iRace)
        return;
    kPlayer.m_iRace = iRace;
    Log("Automatch (IN GAME): TMPPlayerData::SetRace: %d, %d", kPlayer.m_ucLobbySlot, iRace);
    PostSlotChanged(kPlayer, 544);
}

void CGameLobby::SetReady(TMPPlayerData& kPlayer, bool bReady)
{
    if ((kPlayer.m_bReady != 0) == bReady)
        return;
    kPlayer.m_bReady = bReady ? 1 : 0;
    EvaluateStartButton();
    PostSlotChanged(kPlayer, SLOT_READY);
}

void CGameLobby::SetLoadingPercent(TMPPlayerData& kPlayer, uint8_t ucPercent)
{
    if (ucPercent > 100)
        ucPercent = 100;
    if (kPlayer.m_ucLoadingPercent == ucPercent)
        return;
    kPlayer.m_ucLoadingPercent = ucPercent;
    // A reset to 0 is stored without an event.
    if (ucPercent != 0)
        PostSlotChanged(kPlayer, SLOT_PERCENT);
}

// Returns false if the packed word is unchanged. It changes the local record and the screen only;
// callers that must tell the others also send field 2, as MoveTo does.
bool CGameLobby::SetPosition(TMPPlayerData& kPlayer, uint8_t ucPosition, uint8_t ucRequested, uint8_t ucSide,
                             uint8_t ucPending)
{
    const uint32_t uNew = TMPPlayerData::PackPosition(ucPosition, ucRequested, ucSide, ucPending);
    if (uNew == kPlayer.m_uPositionWord)
        return false;
    const uint8_t ucOld = kPlayer.Position();
    kPlayer.m_uPositionWord = uNew;
    // The new word is already stored, so kPlayer no longer counts as holder of the old position.
    // The old row is cleared only if nobody else sits there, which keeps another player's row from
    // being wiped.
    if (ucOld && ucOld != ucPosition && !HolderOf(ucOld, nullptr))
        ClearSlotView(ucOld);
    // With flags 0 the event still carries the slot and its change indicator, which is enough when
    // only a request changed.
    if (ucPosition)
        PostSlotChanged(kPlayer, ucOld != ucPosition ? uint32_t(SLOT_ALL) : 0u);
    return true;
}

// Unpacks one byte per part, lowest first: 0x00020503 means position 3, requested position 5,
// requested side 2, pending 0.
void CGameLobby::ApplyPositionWord(TMPPlayerData& kPlayer, uint32_t uWord)
{
    const uint8_t ucOld = kPlayer.Position();
    SetPosition(kPlayer, static_cast<uint8_t>(uWord), static_cast<uint8_t>(uWord >> 8),
                static_cast<uint8_t>(uWord >> 16), static_cast<uint8_t>(uWord >> 24));
    if (kPlayer.Position() != ucOld) {
        // User data and preferences are shown only for players on the local player's side, so a
        // move makes the posted view of these two fields out of date for the whole list.
        for (const auto& sp : m_apPlayers)
            if (sp)
                PostSlotChanged(*sp, SLOT_USERDATA | SLOT_USERPREFS);
        if (m_iGameType == 2)
            PostSidesList();
    }
    // The word may carry a seat request, which only the host answers.
    if (m_kLink.IsHost() && m_bHasGame)
        PlacePlayers();
    EvaluateStartButton();
}

// Sends the fields named by the flags to the UI. A player without a position has no row, so
// nothing is sent for one.
void CGameLobby::PostSlotChanged(const TMPPlayerData& kPlayer, uint32_t uFlags)
{
    if (!kPlayer.Position())
        return;
    TLobbyUITable k;
    if (uFlags & SLOT_ID)
        k.Set("id", TLobbyUIValue::Number(kPlayer.m_ucLobbySlot));
    k.Set("slot", TLobbyUIValue::Number(kPlayer.Position()));
    k.Set("slotchangeindicator", TLobbyUIValue::Bool(kPlayer.SlotChangeIndicator()));
    if (uFlags & SLOT_TYPE)
        k.Set("type", TLobbyUIValue::Text(SlotValueText(EffectiveSlotValue(kPlayer))));
    if (uFlags & SLOT_LOCAL)
        k.Set("localplayer", TLobbyUIValue::Bool(kPlayer.m_ucLobbySlot == m_kLink.GetOwnSlot()));
    if (uFlags & SLOT_NAME)
        k.Set("name", TLobbyUIValue::Text(kPlayer.m_strName.GetText()));
    if (uFlags & SLOT_COLOR)
        k.Set("color", TLobbyUIValue::Number(kPlayer.m_ucColor + 1));
    if (uFlags & SLOT_RACE)
        k.Set("race", TLobbyUIValue::Number(kPlayer.m_iRace));
    if (uFlags & SLOT_READY)
        k.Set("ready", TLobbyUIValue::Bool(kPlayer.m_bReady != 0));
    if (uFlags & SLOT_PERCENT)
        k.Set("perc", TLobbyUIValue::Number(kPlayer.m_ucLoadingPercent));
    const TMPPlayerData* pLocal = GetLocalPlayer();
    const int iLocalSide = pLocal ? pLocal->Side() : 0;
    // Side 0 means no side and matches nobody, so two players who both have side 0 do not see each
    // other's data.
    const bool bSameSide = iLocalSide != 0 && kPlayer.Side() == iLocalSide;
    if ((uFlags & SLOT_USERDATA) && kPlayer.m_spUserData) {
        if (bSameSide)
            k.Set("userdata", TLobbyUIValue::Table(VarObjectToUITable(*kPlayer.m_spUserData)));
        else
            k.Set("userdatanil", TLobbyUIValue::Bool(true));
    }
    if ((uFlags & SLOT_USERPREFS) && kPlayer.m_spUserPrefs) {
        if (bSameSide) {
            CQVarObjectPtr spChild;
            if (!m_strPreferenceKey.empty())
                if (auto* pTree = dynamic_cast<CQVarTree*>(kPlayer.m_spUserPrefs.Get()))
                    if (TVarTreeItem* pItem = pTree->FindChild(CQSID(m_strPreferenceKey.c_str(), false)))
                        spChild = pItem->m_pSubtree;
            // When a preference key is set and has a subtree, only that part is sent; otherwise
            // the whole tree goes out.
            k.Set("userprefs", TLobbyUIValue::Table(VarObjectToUITable(spChild ? *spChild : *kPlayer.m_spUserPrefs)));
            k.Set("userprefskey", TLobbyUIValue::Text(m_strPreferenceKey));
        } else {
            k.Set("userprefsnil", TLobbyUIValue::Bool(true));
        }
    }
    if ((uFlags & SLOT_USERLOGO) && kPlayer.m_spUserLogo)
        k.Set("userlogo", TLobbyUIValue::Table(VarObjectToUITable(*kPlayer.m_spUserLogo)));
    ILobbyUIEvents::Send("GL_SLOTCHANGED", {{"argData", TLobbyUIValue::Table(k)}});
}

// Shows an empty position as an open row. No player record is involved, so the values are fixed.
void CGameLobby::ClearSlotView(int iPosition)
{
    TLobbyUITable k;
    k.Set("id", TLobbyUIValue::Number(1));
    k.Set("slot", TLobbyUIValue::Number(iPosition));
    k.Set("slotchangeindicator", TLobbyUIValue::Bool(false));
    k.Set("type", TLobbyUIValue::Text("open"));
    ILobbyUIEvents::Send("GL_SLOTCHANGED", {{"argData", TLobbyUIValue::Table(k)}});
}

// A player may edit their own slot, and the host also those with value 3, 4, 5 or 7; slots held by
// other humans or still open stay out of reach. In strict mode the local player's ready flag
// blocks both cases, whatever the target slot's own flag says.
bool CGameLobby::CanEditSlot(int iSlot, bool bStrict)
{
    if (iSlot < 0 || iSlot >= int(MAX_SLOTS) || !m_apPlayers[iSlot] || m_kLink.IsClosed())
        return false;
    const TMPPlayerData* pOwn = GetLocalPlayer();
    if (iSlot == m_kLink.GetOwnSlot())
        return !bStrict || !(pOwn && pOwn->m_bReady);
    if (!m_kLink.IsHost())
        return false;
    int32_t iValue = 8;
    if (!m_kLink.GetSlotValue(iSlot, &iValue) || !(iValue == 3 || iValue == 4 || iValue == 5 || iValue == 7))
        return false;
    return !bStrict || !(pOwn && pOwn->m_bReady);
}

// Callers pass a position of 1 or more; 0 would match a player who has no seat. Pass null as
// pExcept to consider everyone.
TMPPlayerData* CGameLobby::HolderOf(int iPosition, const TMPPlayerData* pExcept) const
{
    for (const auto& sp : m_apPlayers)
        if (sp && sp.get() != pExcept && sp->Position() == iPosition)
            return sp.get();
    return nullptr;
}

int CGameLobby::SideByHalf(const TMPPlayerData& kPlayer) const
{
    const int h = m_iMaxPlayers / 2;
    if (!kPlayer.Position() || h <= 0)
        return 0;
    // With 6 players h is 3, so positions 1 to 3 give side 1 and positions 4 to 6 give side 2.
    return (kPlayer.Position() - 1) / h + 1;
}

// Writes a word with no requests and no pending mark, which is what finishes a request. The next
// pass would otherwise act on it again.
void CGameLobby::MoveTo(TMPPlayerData& kPlayer, int iPosition)
{
    SetPosition(kPlayer, static_cast<uint8_t>(iPosition), 0, 0, 0);
    SendPlayerField(kPlayer, 2);
}

void CGameLobby::SwapPositions(TMPPlayerData& kA, TMPPlayerData& kB)
{
    const uint8_t ucA = kA.Position();
    const uint8_t ucB = kB.Position();
    // Both words first, then the posts: neither position looks free between.
    kA.m_uPositionWord = TMPPlayerData::PackPosition(ucB, 0, 0, 0);
    kB.m_uPositionWord = TMPPlayerData::PackPosition(ucA, 0, 0, 0);
    PostSlotChanged(kA, SLOT_ALL);
    PostSlotChanged(kB, SLOT_ALL);
    SendPlayerField(kA, 2);
    SendPlayerField(kB, 2);
}

// Runs three passes in order: seat pending players, then answer requests for a position, then
// requests for a side. A request that cannot be met stays in the player's word and is tried again
// on a later call.
void CGameLobby::PlacePlayers()
{
    // Moves post events and publish keys while the loops run. If one of those leads back here, the
    // nested call returns at once and does not reshuffle seats under the outer loop.
    if (m_bPlacing)
        return;
    m_bPlacing = true;
    // Pending placements.
    for (auto& sp : m_apPlayers) {
        if (!sp || !sp->IsPending())
            continue;
        // Rebuilt for each pending player, so that seats given out earlier in this pass count as
        // taken.
        bool abTaken[MAX_POSITIONS + 1] = {};
        for (const auto& spOther : m_apPlayers)
            if (spOther && spOther != sp && spOther->Position() >= 1 && spOther->Position() <= MAX_POSITIONS)
                abTaken[spOther->Position()] = true;
        int iChoice = 0;
        const int iRequested = sp->RequestedPosition();
        if (iRequested >= 1 && iRequested <= int(MAX_POSITIONS) && !abTaken[iRequested]) {
            iChoice = iRequested;
        } else {
            // The choice falls back from the requested position to the requested side and then to
            // the lowest free seat. A player who asks for side 2 while 4 is taken gets 5; if 4 to
            // 6 are all taken, the search starts again from 1.
            if (sp->RequestedSide()) {
                const int iFirst = sp->RequestedSide() == 1 ? 1 : 4;
                for (int i = iFirst; i < iFirst + 3 && !iChoice; ++i)
                    if (!abTaken[i])
                        iChoice = i;
            }
            for (int i = 1; i <= int(MAX_POSITIONS) && !iChoice; ++i)
                if (!abTaken[i])
                    iChoice = i;
        }
        if (iChoice)
            MoveTo(*sp, iChoice);
    }
    // Requested positions.
    for (auto& sp : m_apPlayers) {
        if (!sp || !sp->Position() || !sp->RequestedPosition())
            continue;
        TMPPlayerData* pHolder = HolderOf(sp->RequestedPosition(), sp.get());
        if (!pHolder) {
            if (sp->RequestedPosition() <= m_iMaxPlayers)
                MoveTo(*sp, sp->RequestedPosition());
        } else if ((pHolder->RequestedSide() && pHolder->RequestedSide() == SideByHalf(*sp)) ||
                   pHolder->RequestedPosition() == sp->Position()) {
            SwapPositions(*sp, *pHolder);
        }
    }
    // Requested sides.
    const int h = m_iMaxPlayers / 2;
    for (auto& sp : m_apPlayers) {
        if (!sp || !sp->Position() || !sp->RequestedSide())
            continue;
        const int s = sp->RequestedSide();
        TMPPlayerData* pPartner = nullptr;
        // A swap is tried before a free seat, since it answers two requests at once. With 6 seats,
        // A on 2 asking for side 2 and B on 5 asking for side 1 end up on 5 and 2.
        for (auto& spOther : m_apPlayers)
            if (spOther && spOther != sp && spOther->Position() && SideByHalf(*spOther) == s &&
                spOther->RequestedSide() == SideByHalf(*sp)) {
                pPartner = spOther.get();
                break;
            }
        if (pPartner) {
            SwapPositions(*sp, *pPartner);
            continue;
        }
        // Without a partner the first free seat of the wanted half is used. With 6 seats, side 2
        // searches 4 to 6; if all are held, the player stays put and keeps the request.
        const int iFirst = s == 1 ? 1 : h + 1;
        const int iLast = s == 1 ? h : m_iMaxPlayers;
        for (int i = iFirst; i <= iLast; ++i) {
            if (!HolderOf(i, nullptr)) {
                MoveTo(*sp, i);
                break;
            }
        }
    }
    m_bPlacing = false;
}

void CGameLobby::ResolveColor(TMPPlayerData& kPlayer)
{
    bool abUsed[256] = {};
    for (const auto& sp : m_apPlayers) {
        if (!sp || sp.get() == &kPlayer)
            continue;
        const int32_t iValue = EffectiveSlotValue(*sp);
        // Closed, open and random slots do not reserve their color, so a player may take one that
        // such a slot still holds.
        if (iValue == 5 || iValue == 6 || iValue == 7)
            continue;
        abUsed[sp->m_ucColor] = true;
    }
    if (!abUsed[kPlayer.m_ucColor])
        return;
    int iChoice = -1;
    // The player's previous color is preferred, so a refused pick simply goes back. If that is
    // gone too, the lowest free number is taken: with 0, 1 and 3 in use, the answer is 2.
    if (kPlayer.m_ucPreviousColor != TMPPlayerData::NO_COLOR && !abUsed[kPlayer.m_ucPreviousColor])
        iChoice = kPlayer.m_ucPreviousColor;
    for (int i = 0; i < 256 && iChoice < 0; ++i)
        if (!abUsed[i])
            iChoice = i;
    if (iChoice < 0)
        return;
    SetColor(kPlayer, static_cast<uint8_t>(iChoice));
    SendPlayerField(kPlayer, 1);
}

namespace
{
// The preferences' "player_logo" subtree, or null.
CQVarObject* PlayerLogoTree(CQVarObject* pPreferences)
{
    auto* pTree = dynamic_cast<CQVarTree*>(pPreferences);
    TVarTreeItem* pItem = pTree ? pTree->FindChild(CQSID("player_logo", false)) : nullptr;
    // The result is a borrowed pointer into the preferences and is valid only while they are.
    return pItem ? pItem->m_pSubtree : nullptr;
}
}  // namespace

CQString PlayerLogoText(CQVarObject* pPreferences)
{
    CQVarObject* pLogo = PlayerLogoTree(pPreferences);
    return pLogo ? VarObjectToText(pLogo) : CQString();
}

// Publishes the logo twice: as a global key of the player, even when there is no local record, and
// as field 6 of the local slot. Preferences without a logo publish nothing.
void CGameLobby::PublishPlayerLogo(CQVarObject* pPreferences)
{
    TMPPlayerData* pLocal = GetLocalPlayer();
    CQVarObject* pLogo = PlayerLogoTree(pPreferences);
    if (!pLogo)
        return;
    const CQString strText = VarObjectToText(pLogo);
    std::string strKey(strText.GetText());
    // Line breaks are swapped for '~' so the key is a single line; ParsePlayerLogoKey swaps them
    // back.
    for (char& c : strKey)
        if (c == '\n')
            c = '~';
    m_kLink.SetPlayerGlobalKey("player_logo", strKey.c_str());
    if (!pLocal)
        return;
    // The record must be updated first, because SendPlayerField writes out the stored tree and not
    // this text.
    SetUserLogo(*pLocal, strText.GetText(), std::strlen(strText.GetText()));
    SendPlayerField(*pLocal, 6);
}
