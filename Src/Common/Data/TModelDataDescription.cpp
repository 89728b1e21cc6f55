// Model descriptions (".dt" after the model file name) and the animation
// data built from the character animator's sequences.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <string>

#include "Src/Common/Animation/CGBSequence.h"
#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/DataTreeParser.h"
#include "Src/Common/Data/IModelServices.h"
#include "Src/Common/Data/TModelData.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "engine/scene/NiNode.h"
#include "engine/scene/NiObjectNET.h"
#include "engine/scene/NiProperty.h"
#include "engine/scene/NiTimeController.h"
#include "engine/scene/animation/NiCharacterAnimator.h"
#include "engine/scene/animation/NiControllerSequence.h"
#include "engine/scene/animation/NiKfmDescription.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQVarAccessors.h"
#include "library/foundation/CQVarTree.h"
#include "library/scenegraph/SceneTraversal.h"

namespace
{
// Problems of a description go to the log, never to a box.
class CDescriptionSink : public CQDataParseSink
{
public:
    // The report is passed as an argument to "%s" and not as the format itself, so a percent sign
    // in the parsed text cannot be taken for a conversion.
    void OnDataParseError(const CQString& report) override { LogPrintf("WARN", "%s\n", report.GetText()); }
};

// The fixed-point slot carries the bit pattern of a float, so the bits are reinterpreted and no
// numeric conversion takes place: m_uBits 0x3F800000 gives 1.0, not 1065353216.0.
float AsFloat(TFixp x)
{
    return std::bit_cast<float>(x.m_uBits);
}

Point3 AsPoint(const TFixp* px)
{
    return Point3(AsFloat(px[0]), AsFloat(px[1]), AsFloat(px[2]));
}

// Accepts a null tree and answers null for a null id, a missing child or a child without a
// subtree, so callers need a single test on the result.
CQVarTree* FindSubtree(CQVarTree* pTree, const char* pszName)
{
    if (!pTree)
        return nullptr;
    const CQSID sidName(pszName, false);
    if (sidName.IsNull())
        return nullptr;
    TVarTreeItem* pItem = pTree->FindChild(sidName);
    return pItem ? pItem->m_pSubtree : nullptr;
}

// The model's file name lower-cased with '/' separators, and ".dt".
std::string DescriptionPath(const char* pszModel)
{
    // The suffix is added after the existing extension, not in place of it: "Data\Tree.NIF"
    // becomes "data/tree.nif.dt". The argument must not be null, since std::string cannot be built
    // from a null pointer.
    std::string path(pszModel);
    // The cast to unsigned char matters for bytes above 127: where char is signed they would reach
    // tolower as negative values, which is undefined.
    for (char& c : path)
        c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return path + ".dt";
}

// The common gate for list items. The readers dereference m_pSubtree without another test, so an
// item has to pass here first.
bool IsVisibleSubtree(const TVarTreeItem* pItem)
{
    return pItem && pItem->m_pSubtree && !CQVarIterator::IsHiddenName(pItem->m_sidName);
}

void ReadKeyframes(CQVarTree& keyframes, TAnimRecord& record)
{
    static const CQSID s_sidName("name", true);
    static const CQSID s_sidTime("time", true);
    for (int i = 0; i < keyframes.GetItemCount(); ++i) {
        TVarTreeItem* pItem = keyframes.GetItem(i);
        if (!IsVisibleSubtree(pItem))
            continue;
        TAnimKeyframe key;
        // A keyframe needs both a name and a time; one that lacks either is dropped, and the
        // others keep the order of the description.
        if (pItem->m_pSubtree->GetStr(key.m_strName, s_sidName) && pItem->m_pSubtree->GetFixp(s_sidTime, key.m_xTime))
            record.m_aKeyframes.push_back(key);
    }
}

// The item must already have passed IsVisibleSubtree. The record is allocated here and handed to
// the caller, which stores it in the entry's record list.
TAnimRecord* ReadAnimRecord(TVarTreeItem& item)
{
    static const CQSID s_sidLoop("loop", true);
    static const CQSID s_sidDuration("duration", true);
    static const CQSID s_sidStart("start", true);
    static const CQSID s_sidVelocity("velocity", true);
    static const CQSID s_sidTime("time", true);
    static const CQSID s_sidDistance("distance", true);
    static const CQSID s_sidSpeed("speed", true);
    CQVarTree& tree = *item.m_pSubtree;
    TAnimRecord* pRecord = new TAnimRecord;
    pRecord->m_sidId = item.m_sidName;
    GetVarBool(tree, pRecord->m_bLoop, s_sidLoop);
    tree.GetFixp(s_sidDuration, pRecord->m_xDuration);
    if (CQVarTree* pMovement = FindSubtree(&tree, "movement")) {
        TAnimMovement& movement = pRecord->m_kMovement;
        // One buffer serves both points. It is copied into the movement only after a successful
        // read, so a missing velocity cannot pick up the start values left in it.
        TFixp ax[3] = {};
        if (pMovement->GetXPoint3(s_sidStart, ax))
            movement.m_kStart = AsPoint(ax);
        if (pMovement->GetXPoint3(s_sidVelocity, ax))
            movement.m_kVelocity = AsPoint(ax);
        pMovement->GetFixp(s_sidTime, movement.m_xTime);
        pMovement->GetFixp(s_sidDistance, movement.m_xDistance);
        pMovement->GetFixp(s_sidSpeed, movement.m_xSpeed);
    }
    if (CQVarTree* pKeyframes = FindSubtree(&tree, "keyframes"))
        ReadKeyframes(*pKeyframes, *pRecord);
    return pRecord;
}

bool CompareAnimDataIdsBool(const CGBSequence* a, const CGBSequence* b)
{
    return CompareAnimDataIds(*a, *b);
}

// Raises the timing by one controller's high key time as its cycle asks.
struct TTimingWalk
{
    float m_fDuration;
    float m_fLoopTime;
    bool m_bActiveOnly;
};

// Clamped controllers raise the duration and looping ones the loop time; other cycle types count
// for neither. With clamped controllers ending at 1.5 and 2.0 and a looping one at 4.0, the walk
// ends with duration 2.0 and loop time 4.0.
void ConsiderControllers(NiObjectNET* pkObject, TTimingWalk& walk)
{
    for (NiTimeController* pkController = pkObject->GetControllers(); pkController;
         pkController = pkController->GetNext()) {
        if (walk.m_bActiveOnly && !pkController->GetActive())
            continue;
        const float fHigh = pkController->GetEndKeyTime();
        if (pkController->GetCycleType() == NiTimeController::CLAMP) {
            if (fHigh > walk.m_fDuration)
                walk.m_fDuration = fHigh;
        } else if (pkController->GetCycleType() == NiTimeController::LOOP) {
            if (fHigh > walk.m_fLoopTime)
                walk.m_fLoopTime = fHigh;
        }
    }
}

int TimingCallback(NiAVObject* pkObject, const char*, void* pvWalk)
{
    TTimingWalk& walk = *static_cast<TTimingWalk*>(pvWalk);
    ConsiderControllers(pkObject, walk);
    // Properties carry controllers of their own, apart from those of the object, so they are
    // examined too.
    for (auto* pkNode = pkObject->GetPropertyList().GetHeadNode(); pkNode; pkNode = pkNode->m_pNext)
        ConsiderControllers(pkNode->m_pElement, walk);
    return 1;
}
}  // namespace

bool CompareAnimDataIds(const CGBSequence& a, const CGBSequence& b)
{
    // An id without text compares as an empty string, because strcmp must not receive null; such
    // ids therefore sort to the front.
    const char* pszA = a.m_sidId.GetTextPointer();
    const char* pszB = b.m_sidId.GetTextPointer();
    return std::strcmp(pszA ? pszA : "", pszB ? pszB : "") < 0;
}

//------------------------------------------------------------- description

void TModelData::ReadAttachPoints(CQVarTree& item, TAttachPointList& list)
{
    static const CQSID s_sidName("name", true);
    static const CQSID s_sidScale("scale", true);
    static const CQSID s_sidTranslation("translation", true);
    static const CQSID s_asidRows[3] = {CQSID("0", true), CQSID("1", true), CQSID("2", true)};
    // The result is a flat list in which a parent stands before its nested points. Nothing here
    // combines a nested point's transform with its parent's; each keeps the numbers it was given.
    for (int i = 0; i < item.GetItemCount(); ++i) {
        TVarTreeItem* pChild = item.GetItem(i);
        if (!IsVisibleSubtree(pChild))
            continue;
        CQVarTree& child = *pChild->m_pSubtree;
        TAttachPoint point;
        TFixp axTranslation[3] = {};
        if (!child.GetStr(point.m_strName, s_sidName) || !child.GetXPoint3(s_sidTranslation, axTranslation))
            continue;
        CQVarTree* pRotation = FindSubtree(&child, "rotation");
        if (!pRotation)
            continue;
        bool bComplete = true;
        // Stops at the first row that cannot be read. The zeros written for that row do no harm,
        // as the incomplete point is discarded below.
        for (int iRow = 0; iRow < 3 && bComplete; ++iRow) {
            TFixp axRow[3] = {};
            bComplete = pRotation->GetXPoint3(s_asidRows[iRow], axRow);
            for (int iColumn = 0; iColumn < 3; ++iColumn)
                point.m_kRotation.SetEntry(iRow, iColumn, AsFloat(axRow[iColumn]));
        }
        if (!bComplete)
            continue;
        point.m_kTranslation = AsPoint(axTranslation);
        child.GetFixp(s_sidScale, point.m_xScale);
        list.push_back(point);
        // The recursion scans all subtrees of the child, its "rotation" included; that one is
        // passed over unless it has a name, a translation and a rotation itself.
        ReadAttachPoints(child, list);
    }
}

void TModelData::ApplyDescription(CQVarTree& tree, bool bRecords)
{
    static const CQSID s_sidLoop("loop", true);
    static const CQSID s_sidDuration("duration", true);
    CQVarTree* pModel = FindSubtree(&tree, "model");
    if (!pModel)
        return;
    if (bRecords) {
        CQVarTree* pAnimations = FindSubtree(pModel, "animations");
        if (!pAnimations)
            return;
        // Created on first need and then appended to, so applying a second description adds
        // records and does not replace the earlier ones.
        if (!m_pAnimRecords)
            m_pAnimRecords = new TAnimRecordList;
        for (int i = 0; i < pAnimations->GetItemCount(); ++i) {
            TVarTreeItem* pItem = pAnimations->GetItem(i);
            if (IsVisibleSubtree(pItem))
                m_pAnimRecords->push_back(ReadAnimRecord(*pItem));
        }
        return;
    }
    if (CQVarTree* pAnimation = FindSubtree(pModel, "animation")) {
        // The members are written only when a value was read. Otherwise they keep their large
        // negative start value, which GetDefaultTiming recognises as a duration not yet known.
        TFixp x{0};
        if (pAnimation->GetFixp(s_sidLoop, x))
            m_fLoopTime = AsFloat(x);
        if (pAnimation->GetFixp(s_sidDuration, x))
            m_fDuration = AsFloat(x);
    }
    if (!m_pAttachPoints)
        m_pAttachPoints = new TAttachPointList;
    // The whole "model" item is scanned, so points are its direct children, beside "animation";
    // that subtree is skipped by the same completeness tests.
    ReadAttachPoints(*pModel, *m_pAttachPoints);
}

void TModelData::ReadDescriptionText(const char* pszText, size_t uLength, bool bRecords)
{
    CQVarTree* pTree = new CQVarTree;
    const CQVarObjectPtr spHold(pTree);
    CDescriptionSink sink;
    // Null text is parsed as an empty text of length zero, whatever uLength says.
    ParseDataTreeText(*pTree, pszText ? pszText : "", pszText ? uLength : 0, m_strFileName.GetText(), CQSID(), &sink);
    ApplyDescription(*pTree, bRecords);
}

// An animated model takes its data from two descriptions: the animation records from the one
// beside the model path that the animator's description names, the timing and attach points from
// the one beside m_strFileName. The records must be in place before InitAnimData, which matches
// sequences against them.
void TModelData::ReadDescription()
{
    CDescriptionSink sink;
    if (m_spAnimator) {
        NiKfmDescription* pkDescription = m_spAnimator->GetDescription();
        const char* pszModelPath = pkDescription ? pkDescription->GetFullModelPath() : nullptr;
        if (pszModelPath) {
            CQVarTree* pTree = new CQVarTree;
            const CQVarObjectPtr spHold(pTree);
            if (ParseDataTreeFile(*pTree, DescriptionPath(pszModelPath).c_str(), CQSID(), &sink))
                ApplyDescription(*pTree, true);
        }
    }
    CQVarTree* pTree = new CQVarTree;
    const CQVarObjectPtr spHold(pTree);
    ParseDataTreeFile(*pTree, DescriptionPath(m_strFileName.GetText()).c_str(), CQSID(), &sink);
    ApplyDescription(*pTree, false);
}

//---------------------------------------------------------- animation data

void TModelData::InitAnimData()
{
    // An instance borrows the file entry's lists by pointer, without copying them, so they must
    // outlive it. This comes before the sequence loop because the loop looks up m_pAnimRecords.
    if (!IsFileEntry() && g_Data && !m_strFileName.IsEmpty()) {
        if (TModelData* pEntry = g_Data->GetModel(m_strFileName.GetText())) {
            if (pEntry != this) {
                m_pAttachPoints = pEntry->m_pAttachPoints;
                m_pAnimRecords = pEntry->m_pAnimRecords;
                m_pNodeRests = pEntry->m_pNodeRests;
            }
        }
    }
    NiCharacterAnimator* pkAnimator = m_spAnimator;
    NiKfmDescription* pkDescription = pkAnimator ? pkAnimator->GetDescription() : nullptr;
    if (!pkDescription)
        return;
    uint32_t* puiIds = nullptr;
    const uint32_t uCount = pkDescription->GetSequenceIDs(puiIds);
    const bool bLog = NetLogEnabled() && GetModelServices().IsLoggedObjectRoot(m_spRoot);
    for (uint32_t i = 0; i < uCount; ++i) {
        const int32_t iId = static_cast<int32_t>(puiIds[i]);
        NiControllerSequence* pkSequence = pkAnimator->GetSequence(iId);
        if (!pkSequence)
            continue;
        const CQSID sidId(pkSequence->GetName() ? pkSequence->GetName() : "", true);
        // The first record whose id equals the sequence's name wins. A sequence without a record
        // still gets its entry, with a null record.
        const TAnimRecord* pRecord = nullptr;
        if (m_pAnimRecords) {
            for (const TAnimRecord* pCandidate : *m_pAnimRecords) {
                if (pCandidate->m_sidId == sidId) {
                    pRecord = pCandidate;
                    break;
                }
            }
        }
        m_aAnimData.push_back(new CGBSequence(pkAnimator, nullptr, pRecord, sidId, pkSequence, iId));
        if (bLog) {
            const CQString duration = pRecord ? FixpToText(pRecord->m_xDuration) : CQString("#");
            LogPrintf("NET", "TModelData::InitAnimData:Anim(%s), (%s)\r\n", sidId.GetTextPointer(), duration.GetText());
        }
    }
    // The id array was handed out by GetSequenceIDs and is released here; the earlier return
    // happens before it is obtained.
    NiContainerFree(puiIds);
    // Stable, so sequences with the same name stay in the order of the animator's ids, and
    // FindAnimByKey returns the first of them.
    std::stable_sort(m_aAnimData.begin(), m_aAnimData.end(), &CompareAnimDataIdsBool);
}

void TModelData::CopyAnimData(const TModelData& from, TModelData& to)
{
    NiCharacterAnimator* pkAnimator = to.m_spAnimator;
    if (!pkAnimator)
        return;
    // Each sequence is looked up again by id in the target's own animator, while movement, record
    // and name id are passed on from the source. The source order is kept, so no sort is needed;
    // ids unknown to the target's animator are left out.
    for (const CGBSequence* pSequence : from.m_aAnimData) {
        NiControllerSequence* pkSequence = pkAnimator->GetSequence(pSequence->m_iSequenceId);
        if (!pkSequence)
            continue;
        to.m_aAnimData.push_back(new CGBSequence(pkAnimator, pSequence->GetMovement(), pSequence->m_pRecord,
                                                 pSequence->m_sidId, pkSequence, pSequence->m_iSequenceId));
    }
}

CGBSequence* TModelData::FindSequence(int32_t iSequenceId) const
{
    if (iSequenceId == -2)
        return nullptr;
    for (CGBSequence* pSequence : m_aAnimData) {
        if (pSequence->m_iSequenceId == iSequenceId)
            return pSequence;
    }
    return nullptr;
}

CGBSequence* TModelData::FindAnimByKey(CQSID sidAnimation) const
{
    for (CGBSequence* pSequence : m_aAnimData) {
        if (pSequence->m_sidId == sidAnimation)
            return pSequence;
    }
    return nullptr;
}

void TModelData::GetDefaultTiming(float& fDuration, float& fLoopTime, bool bActiveOnly)
{
    // A negative duration means not known yet. Once it is zero or more, later calls return the
    // stored pair whatever bActiveOnly says; a walk that meets no clamped controller leaves it
    // negative, and the next call walks again.
    if (m_fDuration < 0.0f && !m_spAnimator) {
        // Both maxima start at the lowest float, so the first controller of either kind replaces
        // it, even one that ends at 0.
        TTimingWalk walk{-3.4028235e38f, -3.4028235e38f, bActiveOnly};
        TraverseScene(m_spRoot, &TimingCallback, nullptr, &walk);
        m_fDuration = walk.m_fDuration;
        m_fLoopTime = walk.m_fLoopTime;
    }
    // The results can still be the large negative start value, for example with an animator and no
    // timing in the description, so callers must be ready for it.
    fDuration = m_fDuration;
    fLoopTime = m_fLoopTime;
}
