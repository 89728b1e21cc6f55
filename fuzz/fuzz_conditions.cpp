// Feeds the input as a data-tree text holding a "conditions" object to the
// map's global conditions (CConditionsController::Load) on a small map with
// two areas, two groups and a path, evaluates them at several times, runs
// the editor's operations on every condition and its sub-conditions, and
// saves them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "Src/Common/Controllers/CCondition.h"
#include "Src/Common/Controllers/ConditionsController.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Map/CMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Map/MapNamedThings.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVarList.h"
#include "library/foundation/CQVarTree.h"
#include "platform/os/OSDebug.h"

namespace
{
class CQuietSink : public CQDataParseSink
{
public:
    // The comparison counts as 1 when true, so a report with a length of zero or more adds one.
    void OnDataParseError(const CQString& report) override { m_nReports += report.GetLength() >= 0; }
    int m_nReports = 0;
};

// Answers a message box at once with OK, so a run never waits for a click.
int QuietBox(const char*, const char*, uint32_t)
{
    return IDOK;
}

class FixedCorners : public CMissionArea::ICornerSource
{
public:
    // For an unknown handle it returns false and leaves rkOut as it was.
    bool GetCorner(int32_t iHandle, CMissionArea::TCorner& rkOut) override
    {
        auto it = m_Corners.find(iHandle);
        if (it == m_Corners.end())
            return false;
        rkOut = it->second;
        return true;
    }
    // Outlives the map of a run. AddArea overwrites the same eight handles in the next run, which
    // also replaces their pointers to the released map.
    std::map<int32_t, CMissionArea::TCorner> m_Corners;
};

// Makes a rectangle from x0 to x1 and from 0 to 800 in y. It takes four handles from iFirst on, so
// areas must start at least four apart: 1001 to 1004, then 1005 to 1008.
void AddArea(CMap& kMap, FixedCorners& kCorners, const char* pszName, int32_t iFirst, float x0, float x1)
{
    auto* pArea = new CMissionArea;
    pArea->SetVar(CQSID("name", true), str(CQString(pszName)));
    const float afPoints[4][2] = {{x0, 0}, {x1, 0}, {x1, 800}, {x0, 800}};
    for (int i = 0; i < 4; i++)
    {
        CMissionArea::TCorner kCorner;
        kCorner.x = afPoints[i][0];
        kCorner.y = afPoints[i][1];
        kCorner.m_pMap = &kMap;
        // Links the corners into a ring: 1001 to 1002, 1003, 1004 and back to 1001.
        kCorner.m_iNext = i < 3 ? iFirst + i + 1 : iFirst;
        kCorners.m_Corners[iFirst + i] = kCorner;
        pArea->m_vecIds.push_back(iFirst + i);
    }
    kMap.GetNamedThings().AddMissionArea(pArea);
}

// The handles are stored as given, with no check that such objects exist; the caller passes a 0
// among them.
void AddGroup(CMap& kMap, const char* pszName, std::vector<int32_t> vecIds)
{
    auto* pGroup = new CNamedGroup;
    pGroup->SetVar(CQSID("name", true), str(CQString(pszName)));
    pGroup->m_vecIds = std::move(vecIds);
    kMap.GetNamedThings().AddNamedGroup(pGroup);
}

// The editor's operations on one condition and its sub-conditions, with
// texts taken from the input.
void Edit(CCondition* pCondition, const std::vector<const char*>& vecTexts, size_t& ruNext, int iDepth)
{
    // Depths 0 to 8 are visited, which bounds the recursion at nine levels; a missing
    // sub-condition ends its branch.
    if (!pCondition || iDepth > 8)
        return;
    static const char* const s_apszParameters[] = {"condition", "operator", "CheckCondition", "bool",
                                                    "variable",  "obj_name", "range",          "group_name",
                                                    "area_name", "condition_name", "waypoint_name"};
    std::vector<CQString> vecChoices;
    for (const char* pszParameter : s_apszParameters)
    {
        // The same vector goes to all calls without being emptied here, so a call may find the
        // choices of the one before.
        pCondition->ListChoices(pszParameter, "", vecChoices);
        pCondition->ListChoices(pszParameter, "x", vecChoices);
        for (const char* pszText : vecTexts)
            pCondition->ValidateText(pszParameter, "", pszText);
    }
    for (int i = 0; i < CCondition::SUB_CONDITIONS; i++)
        Edit(pCondition->GetSubCondition(i), vecTexts, ruNext, iDepth + 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t uSize)
{
    // A static initializer runs once, so the hook is set by the first input and stays for the
    // process.
    static const OSMessageBoxHook s_pOld = OSSetMessageBoxHook(&QuietBox);
    (void)s_pOld;
    static IMapHost s_Host;
    static FixedCorners s_Corners;
    // Set again in each run, because the end of the run clears both current pointers.
    IMapHost::SetCurrent(&s_Host);
    CMissionArea::ICornerSource::SetCurrent(&s_Corners);

    CMap* pMap = new CMap;
    // The run's own reference, given back by Release at the end; it keeps the map alive while the
    // host and the conditions use it.
    pMap->AddRef();
    s_Host.SetCurrentMap(pMap);
    // If the arrays can't be made, the whole test is skipped but the clean-up below still runs.
    if (pMap->AllocTerrainArrays(8, 16, 16))
    {
        pMap->CreateFactions();
        AddArea(*pMap, s_Corners, "north", 1001, 0, 1600);
        AddArea(*pMap, s_Corners, "south", 1005, 1600, 3200);
        AddGroup(*pMap, "PlayerUnits", {7, 0, 9});
        AddGroup(*pMap, "Empty", {});
        pMap->GetNamedThings().SetObjectName("boss", 7);

        // A copy of its own, since the fuzzer's input must not be changed and the parser gets a
        // writable pointer.
        std::vector<char> text(pData, pData + uSize);
        CQuietSink sink;
        CQVarObjectPtr spTree(new CQVarTree);
        CQVarTree& tree = static_cast<CQVarTree&>(*spTree);
        ParseDataTreeText(tree, text.data(), text.size(), "fuzz.dt", CQSID("%source%", true), &sink);
        tree.ResolveReferences();
        CConditionsController::Load(tree, 0);

        // The map's live list, not a copy. The loops below use an index and read the size afresh,
        // so a change to the list during a call doesn't leave them with a dead iterator.
        std::vector<CCondition*>& rvecConditions = pMap->GetNamedThings().m_vecConditions;
        // The repeated 1 evaluates the conditions with no time gone by; the later steps grow up to
        // 22 units. All conditions see one time before the next begins.
        const int aiTimes[] = {0, 1, 1, 5, 8, 30};
        for (int iTime : aiTimes)
            for (size_t i = 0; i < rvecConditions.size(); i++)
                rvecConditions[i]->Update(FixpFromInt(iTime));

        // Texts for the editor: the words of the input, at most a few.
        std::vector<std::string> vecWords;
        // Splits at blanks, newlines, equals signs, braces and zeros, so "a=b" gives "a" and "b".
        // Characters past the 64th of a word are dropped, and the scan stops at eight words.
        std::string strWord;
        for (size_t i = 0; i < uSize && vecWords.size() < 8; i++)
        {
            const char c = static_cast<char>(pData[i]);
            if (c == ' ' || c == '\n' || c == '=' || c == '{' || c == '}' || c == 0)
            {
                if (!strWord.empty())
                    vecWords.push_back(strWord);
                strWord.clear();
            }
            else if (strWord.size() < 64)
                strWord += c;
        }
        // The last word has no separator after it, so the loop hasn't stored it yet.
        if (!strWord.empty() && vecWords.size() < 8)
            vecWords.push_back(strWord);
        // The six fixed texts keep the list from being empty, so the remainders below never divide
        // by zero. The words are added as pointers into vecWords, which must not change from here
        // on.
        std::vector<const char*> vecTexts = {"<delete>", "not", "and", "Flag", "AllAlive", ""};
        for (const std::string& strText : vecWords)
            vecTexts.push_back(strText.c_str());

        size_t uNext = 0;
        for (size_t i = 0; i < rvecConditions.size(); i++)
            Edit(rvecConditions[i], vecTexts, uNext, 0);
        // Changes: each listed condition (and its first sub-condition) takes
        // one text as a parameter and one as a kind.
        for (size_t i = 0; i < rvecConditions.size() && i < 8; i++)
        {
            // With six texts and an input of 10 bytes, the first condition takes text 4,
            // "AllAlive".
            const char* pszText = vecTexts[(i + uSize) % vecTexts.size()];
            CCondition* pCondition = rvecConditions[i];
            if (CCondition* pSub = pCondition->GetSubCondition(0))
                pSub->SetParameter("", vecTexts[i % vecTexts.size()]);
            // Read from the list again, because the change to the sub-condition may have altered
            // what the entry points to.
            pCondition = rvecConditions[i];
            // Goes on with the returned pointer, which may be null, and not with the one it was
            // called on.
            pCondition = pCondition->SetParameter("#2", pszText);
            if (pCondition)
                pCondition->SetParameter("obj_name", pszText);
            pCondition = rvecConditions[i];
            // Multiplying by 7 and adding 3 picks a different spread of texts: with six of them,
            // condition 0 takes 3 and condition 1 takes 4.
            if (pCondition)
                pCondition->SetParameter("", vecTexts[(i * 7 + 3) % vecTexts.size()]);
        }
        // Evaluates what the edits left, at 40 so that time still moves forward from 30; empty
        // entries are skipped.
        for (size_t i = 0; i < rvecConditions.size(); i++)
            if (rvecConditions[i])
                rvecConditions[i]->Update(FixpFromInt(40));

        CQVarList kSaved;
        CConditionsController::Save(kSaved, 0, false);
        CConditionsController::Save(kSaved, 0, true);
    }
    // The host lets go of the map before the last reference of this run does, so it isn't left
    // pointing at a freed map.
    s_Host.SetCurrentMap(nullptr);
    pMap->Release();
    CMissionArea::ICornerSource::SetCurrent(nullptr);
    IMapHost::SetCurrent(nullptr);
    return 0;
}
