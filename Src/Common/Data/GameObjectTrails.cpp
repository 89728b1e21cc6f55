// The "trails" attachments: the text's bounded parse and the clones of the
// named models hung under the named nodes.
#include "Src/Common/Data/GameObjectTrails.h"

#include <charconv>
#include <string_view>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/GameObject.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiTimeController.h"
#include "library/foundation/CQLog.h"

namespace
{
// Works on a view, so no text is copied. The end also loses '\r', because a text with "\r\n"
// breaks is split at '\n' alone and the '\r' stays on the line.
std::string_view TrailsTrim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Folds just the ASCII capitals of s, so pszKey has to be given in lower case. The size check at
// the end makes it a whole match: "nodes" against "node" passes the loop, but i is 4 and the size
// 5, so the result is false.
bool TrailsKeyIs(std::string_view s, const char* pszKey)
{
    size_t i = 0;
    for (; pszKey[i]; ++i) {
        if (i >= s.size())
            return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != pszKey[i])
            return false;
    }
    return i == s.size();
}

bool IsTrailsBreak(char c)
{
    return c == '\n' || c == '^';
}

// One block's lines into the record; false when a key or value was too long.
bool ParseTrailsBlock(std::string_view block, TTrailRecord& kRecord)
{
    bool bClean = true;
    while (!block.empty()) {
        size_t uEnd = 0;
        while (uEnd < block.size() && !IsTrailsBreak(block[uEnd]))
            ++uEnd;
        const std::string_view line = block.substr(0, uEnd);
        // Skips the break as well, but not behind the last line, where there is none and
        // remove_prefix past the end would be undefined.
        block.remove_prefix(uEnd < block.size() ? uEnd + 1 : uEnd);
        const size_t uEquals = line.find('=');
        if (uEquals == std::string_view::npos)
            continue;
        const std::string_view key = TrailsTrim(line.substr(0, uEquals));
        const std::string_view value = TrailsTrim(line.substr(uEquals + 1));
        if (key.empty())
            continue;
        // Sizes are taken after trimming, and exactly 255 characters still pass. Just this line is
        // dropped; the block keeps its other keys.
        if (key.size() > TRAILS_MAX_TEXT || value.size() > TRAILS_MAX_TEXT) {
            bClean = false;
            continue;
        }
        const std::string strValue(value);
        if (TrailsKeyIs(key, "node")) {
            kRecord.m_strNode = CQString(strValue.c_str());
        } else if (TrailsKeyIs(key, "model")) {
            kRecord.m_strModel = CQString(strValue.c_str());
        } else if (TrailsKeyIs(key, "scale")) {
            float f = 1.0f;
            // from_chars ignores the locale and stops at the first character that does not fit, so
            // "2.5x" gives 2.5. Text without a number, or a number out of range, leaves the
            // record's scale as it was.
            if (std::from_chars(strValue.data(), strValue.data() + strValue.size(), f).ec == std::errc())
                kRecord.m_fScale = f;
        }
    }
    return bClean;
}
}  // namespace

// Scans for braces from left to right. Text between blocks is skipped, and a block without '}'
// ends the scan but does not make the result false. Braces do not nest: the first '}' closes the
// block. Null text gives an empty list and true.
bool ParseTrails(const char* pszText, size_t uLength, TTrailList& out)
{
    out.clear();
    if (!pszText)
        return true;
    const std::string_view text(pszText, uLength);
    bool bClean = true;
    size_t uAt = 0;
    while (uAt < text.size()) {
        const size_t uOpen = text.find('{', uAt);
        if (uOpen == std::string_view::npos)
            break;
        const size_t uClose = text.find('}', uOpen + 1);
        if (uClose == std::string_view::npos)
            break;
        uAt = uClose + 1;
        if (out.size() >= TRAILS_MAX_BLOCKS) {
            bClean = false;
            continue;
        }
        TTrailRecord kRecord;
        if (!ParseTrailsBlock(text.substr(uOpen + 1, uClose - uOpen - 1), kRecord))
            bClean = false;
        out.push_back(kRecord);
    }
    return bClean;
}

// Parses the whole text first, then gives each record with both names its own clone of the model
// below the named node. A record whose node or model is not found is passed over, and the others
// still attach.
void CGameObject::AttachTrails()
{
    static const CQSID s_sidTrails("trails", true);
    CQString strText;
    if (!GetStr(strText, s_sidTrails) || strText.IsEmpty() || !g_Data)
        return;
    TTrailList lstRecords;
    if (!ParseTrails(strText.GetText(), strText.GetLength(), lstRecords))
        LogPrintf("ERR", "CGameObject: \"trails\" of %s has more than %d blocks or a key or value of more than %d "
                         "characters; those are dropped\r\n",
                  m_pDefinition ? m_pDefinition->GetIdText().GetText() : "unknown", int(TRAILS_MAX_BLOCKS),
                  int(TRAILS_MAX_TEXT));
    NiAVObject* pModelRoot = GetNode();
    if (!pModelRoot)
        return;
    for (const TTrailRecord& kRecord : lstRecords) {
        if (kRecord.m_strNode.IsEmpty() || kRecord.m_strModel.IsEmpty())
            continue;
        NiNode* pAt = ::DynamicCast<NiNode>(pModelRoot->GetObjectByName(kRecord.m_strNode.GetText()));
        if (!pAt)
            continue;
        TModelData* pEntry = g_Data->GetModel(kRecord.m_strModel.GetText());
        TModelData* pInstance = pEntry ? pEntry->Clone(TModelData::CLONE_POOL) : nullptr;
        if (!pInstance)
            continue;
        // The instance is just a source here: its root is cloned once more and that copy enters
        // the tree, so the instance itself can be handed back below.
        if (NiNode* pRoot = pInstance->GetRoot()) {
            // The attached copy keeps the names, so its nodes can be found.
            const CloneNameMode eOldMode = CloneNameCopyMode;
            CloneNameCopyMode = NAME_COPY_EXACT;
            NiAVObject* pCopy = ::DynamicCast<NiAVObject>(pRoot->Clone());
            CloneNameCopyMode = eOldMode;
            if (pCopy) {
                pAt->AttachChild(pCopy);
                if (m_pModel)
                    m_pModel->m_uFlags |= TModelData::FLAG_NO_CACHE;
                NiTimeController::StartAnimations(pCopy);
            }
        }
        pInstance->m_uFlags |= TModelData::FLAG_NO_CACHE;
        g_Data->ReleaseModel(pInstance);
    }
}
