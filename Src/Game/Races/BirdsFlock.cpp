/*
 * Spawns a flock from an object definition and then steps it through its phases. Init reads the
 * definition's fields, creates the birds around the given point and hands each one this flock
 * through SetFlock. From then on Update compares the map's logic time with m_xNextPhaseTime, moves
 * m_iState on and tells the birds about the change. Time and random numbers both come from m_pMap,
 * which the constructor, SetMap or Init supplies. The checksum methods write the flock's points,
 * flags, phase and times into a variable object.
 */
#include "Src/Game/Races/BirdsFlock.h"

#include <string>
#include <vector>

#include "Src/Common/Data/CData.h"
#include "Src/Common/Data/CObjectDef.h"
#include "Src/Common/Map/BaseMap.h"
#include "Src/Common/Map/IMapHost.h"
#include "Src/Common/Movement/MovementBehaviorSupport.h"
#include "Src/Common/World/MapObject.h"
#include "Src/Common/World/NetDebugOptions.h"
#include "Src/Game/Data/CGameData.h"
#include "Src/Game/Races/Bird.h"
#include "library/foundation/CQLog.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVectorVariants.h"

namespace
{
const char* const kFlockTag = "Src/Game/BirdsFlock.cpp";

// More birds than this in one flock come from a malformed definition: the
// neighbour walk costs the square of the flock's size every step.
const int kMaxFlockBirds = 256;

CQSID FlockKey(const char* pszName)
{
    return CQSID(pszName, true);
}

// The comma-separated pieces, each without blanks around it.
std::vector<std::string> FlockSplit(const char* pszText)
{
    std::vector<std::string> vec;
    std::string strPiece;
    auto Push = [&]() {
        const size_t b = strPiece.find_first_not_of(" \t");
        const size_t e = strPiece.find_last_not_of(" \t");
        // A piece that is blank or missing is kept as an empty string, so "3,,5" gives three
        // pieces and the caller decides what a gap means.
        vec.push_back(b == std::string::npos ? std::string() : strPiece.substr(b, e - b + 1));
        strPiece.clear();
    };
    for (const char* p = pszText; p && *p; ++p) {
        if (*p == ',')
            Push();
        else
            strPiece += *p;
    }
    // The last piece has no comma behind it and is pushed here. Null or empty text gives no
    // pieces, while "a," gives "a" and an empty one.
    if (pszText && *pszText)
        Push();
    return vec;
}

TFixp FlockFixp(CQVarObject* pVars, const char* pszName, TFixp xDefault)
{
    TFixp x = xDefault;
    if (pVars)
        pVars->GetFixp(FlockKey(pszName), x);
    return x;
}

bool FlockText(CQVarObject* pVars, const char* pszName, CQString& out)
{
    return pVars && pVars->GetStr(out, FlockKey(pszName));
}

bool FlockLogOn()
{
    return NetLogEnabled();
}

// Without a map the draw is 0, which makes the callers take their first choice: the low end of the
// count range or the first bird id.
uint32_t FlockDraw(BaseMap* pMap, int iLine)
{
    return pMap ? pMap->GetRandom(kFlockTag, iLine) : 0u;
}
}  // namespace

// Without a map the time stays 0. A new flock then remains landed, because Update wants a time
// later than m_xNextPhaseTime, which also starts at 0.
TFixp CBirdsFlock::Now() const
{
    return m_pMap ? m_pMap->GetLogicTime() : TFixp{};
}

// Each check that returns false comes before the first bird is created, so a failed Init has put
// nothing on the map.
bool CBirdsFlock::Init(const CQSID& sidDefinition, const Vec3& kPosition)
{
    if (!m_pMap)
        if (IMapHost* pHost = IMapHost::GetCurrent())
            m_pMap = pHost->GetCurrentMap();
    CObjectDef* pDef = g_Data ? g_Data->GetObjectDef(sidDefinition) : nullptr;
    CQVarObject* pVars = pDef ? pDef->m_spTree : nullptr;
    if (!pVars)
        return false;
    const TFixp xAltitude = FlockFixp(pVars, "altitude", FixpFromInt(500));
    // A radius of 0 stands for "not given": the loop below then leaves the bird its own radius.
    const TFixp xSeparation = FlockFixp(pVars, "keep_distance_radius", TFixp{});
    const TFixp xCohesion = FlockFixp(pVars, "steer_center_radius", TFixp{});
    const TFixp xAlignment = FlockFixp(pVars, "match_heading_radius", TFixp{});
    const TFixp xLiveTime = FlockFixp(pVars, "live_time", FixpFromInt(-1));
    if (FlockLogOn())
        LogPrintf("NET", "CBirdsFlock::Init: xLiveTime: %s\r\n", FixpToText(xLiveTime).GetText());

    int iCount = 0;
    CQString strNum;
    if (FlockText(pVars, "birds_num", strNum)) {
        if (FlockLogOn())
            LogPrintf("NET", "CBirdsFlock::Init: dwNum: %s\r\n", strNum.GetText());
        const std::vector<std::string> vecPieces = FlockSplit(strNum.GetText());
        int a = 0, b = 0;
        // The first and last pieces bound the count, both included. "3,7" has a span of 5, so a
        // draw of 13 gives 3 + 13 % 5 = 6. The 64-bit span keeps far-apart bounds from overflowing
        // int, and a span of 1 uses up no draw.
        if (vecPieces.size() >= 2 && TextToInts(vecPieces.front().c_str(), 1, &a) &&
            TextToInts(vecPieces.back().c_str(), 1, &b)) {
            // A range written backwards counts as its first number.
            const int64_t iSpan = b >= a ? int64_t(b) - int64_t(a) + 1 : 1;
            const uint32_t n = iSpan > 1 ? FlockDraw(m_pMap, __LINE__) : 0u;
            iCount = static_cast<int>(int64_t(a) + int64_t(n % static_cast<uint64_t>(iSpan)));
        } else if (vecPieces.size() == 1 && TextToInts(vecPieces.front().c_str(), 1, &a)) {
            iCount = a;
        }
    }
    if (iCount > kMaxFlockBirds)
        iCount = kMaxFlockBirds;
    if (FlockLogOn())
        LogPrintf("NET", "CBirdsFlock::Init: dwNum: %d\r\n", iCount);
    // A flock without birds counts as success. It returns before the flags, the flock point and
    // the end of flight are set.
    if (iCount <= 0)
        return true;

    CQString strBirds;
    FlockText(pVars, "birds", strBirds);
    std::vector<std::string> vecIds;
    for (const std::string& s : FlockSplit(strBirds.GetText()))
        if (!s.empty())
            vecIds.push_back(s);
    if (vecIds.empty())
        return false;
    // A single bird needs no "offset": the zeros here put it exactly on kPosition. From two birds
    // on the field is required.
    TFixp axOffset[3] = {};
    if (iCount >= 2) {
        CQString strOffset;
        if (!FlockText(pVars, "offset", strOffset) || !TextToFixps(strOffset.GetText(), 3, axOffset))
            return false;
        if (FlockLogOn()) {
            LogPrintf("NET", "CBirdsFlock::Init: offset: %s\r\n", strOffset.GetText());
            LogPrintf("NET", "CBirdsFlock::Init: ptOffs: %s, %s, %s\r\n", FixpToText(axOffset[0]).GetText(),
                      FixpToText(axOffset[1]).GetText(), FixpToText(axOffset[2]).GetText());
        }
    }

    // A missing "flags" field means fly, but a field that is present with no known word in it
    // leaves no flag set. Update tests FLOCK_LAND alone.
    m_uFlags = 0;
    CQString strFlags;
    if (FlockText(pVars, "flags", strFlags)) {
        for (const std::string& s : FlockSplit(strFlags.GetText())) {
            if (s == "fly")
                m_uFlags |= FLOCK_FLY;
            else if (s == "land")
                m_uFlags |= FLOCK_LAND;
            else if (s == "walk")
                m_uFlags |= FLOCK_WALK;
        }
    } else {
        m_uFlags = FLOCK_FLY;
    }
    m_kFlockPoint = kPosition;

    const TFixp xTwo = FixpFromInt(2);
    for (int i = 0; i < iCount; ++i) {
        // The offset is the full width of the box around kPosition, so 300 spreads birds from -150
        // to 150. Separate statements keep the draws in the order x, y, z; as arguments of one
        // call their order would be open.
        const TFixp ox = BoidRandomRange(m_pMap, TFixp{} - axOffset[0] / xTwo, axOffset[0] / xTwo, kFlockTag, __LINE__);
        const TFixp oy = BoidRandomRange(m_pMap, TFixp{} - axOffset[1] / xTwo, axOffset[1] / xTwo, kFlockTag, __LINE__);
        const TFixp oz = BoidRandomRange(m_pMap, TFixp{} - axOffset[2] / xTwo, axOffset[2] / xTwo, kFlockTag, __LINE__);
        const Vec3 kOffset{ox, oy, oz};
        size_t uIndex = 0;
        // With one id there is nothing to choose, and no draw is taken from the map.
        if (vecIds.size() > 1)
            uIndex = FlockDraw(m_pMap, __LINE__) % vecIds.size();
        CMapObject* pMade = CMapObject::Create(CQSID(vecIds[uIndex].c_str(), true), Vec3Add(kPosition, kOffset), 0,
                                               nullptr, "", nullptr, 0);
        // An object of another class stays on the map as it was made.
        Bird* pBird = pMade ? Bird::DynamicCast(pMade) : nullptr;
        // Such an object gets no flock and no parameters, so the flock can end up with fewer birds
        // than iCount.
        if (!pBird)
            continue;
        if (FlockLogOn())
            LogPrintf("NET", "CBirdsFlock::Init, Create (%d)\r\n", static_cast<int>(pBird->GetHandle()));
        pBird->SetFlock(this);
        pBird->SetOffset(kOffset);
        // This is a copy: the changes below reach the bird through SetParams. The forces in it go
        // back as they were, while the altitude is replaced even when the definition names none,
        // with 500.
        CBoid::TParams6 kParams = pBird->GetParams();
        if (xSeparation != TFixp{})
            kParams.m_xSeparationRadius = xSeparation;
        if (xCohesion != TFixp{})
            kParams.m_xCohesionRadius = xCohesion;
        if (xAlignment != TFixp{})
            kParams.m_xAlignmentRadius = xAlignment;
        kParams.m_xAltitude = xAltitude;
        pBird->SetParams(kParams);
    }
    // "live_time" is an upper limit, not the exact span: with 60 at time 100 the flight ends
    // somewhere from 100 to 160. Without a positive value m_xEndOfFlight keeps its -1.
    if (xLiveTime > TFixp{})
        m_xEndOfFlight = Now() + BoidRandomRange(m_pMap, TFixp{}, xLiveTime, kFlockTag, __LINE__);
    return true;
}

// The range is tested as int before the index is turned into size_t, where a negative one would
// become huge. The definition's id then goes to the other Init, which does the work.
bool CBirdsFlock::Init(int iDefinition, const Vec3& kPosition)
{
    const CGameData* pData = dynamic_cast<const CGameData*>(g_Data);
    if (!pData || iDefinition < 0 || iDefinition >= static_cast<int>(pData->GetFlockDefs().size()))
        return false;
    const CObjectDef* pDef = pData->GetFlockDefs()[static_cast<size_t>(iDefinition)];
    return pDef && Init(pDef->m_kId, kPosition);
}

// The time passed in is not used; the phases follow the map's logic time from Now.
void CBirdsFlock::Update(TFixp)
{
    Update();
}

// Makes at most one phase change per call. A new flock starts landed with its phase time at 0, so
// the first call at a later time sends it flying. Without FLOCK_LAND it then stays in the air.
void CBirdsFlock::Update()
{
    const TFixp xNow = Now();
    const int iOld = m_iState;
    if (m_iState == FLOCK_FLYING) {
        if ((m_uFlags & FLOCK_LAND) && xNow > m_xNextPhaseTime) {
            m_iState = FLOCK_LANDING;
            // Each phase end is drawn anew from the current time: a draw of 25 at time 100 lets
            // the landing last until the clock has passed 125.
            m_xNextPhaseTime = xNow + BoidRandomRange(m_pMap, FixpFromInt(20), FixpFromInt(40), kFlockTag, __LINE__);
            Vec3 kSum{};
            for (CBoid* pBoid : m_lstBoids)
                kSum = Vec3Add(kSum, pBoid->GetPosition());
            // The birds land below their common centre: with x at 100 and 300 the point gets x
            // 200. An empty flock skips the division by its size and keeps the old x and y.
            if (!m_lstBoids.empty()) {
                const TFixp xCount = FixpFromInt(static_cast<int>(m_lstBoids.size()));
                m_kLandingPoint = Vec3{kSum.x / xCount, kSum.y / xCount, TFixp{}};
            }
            if (m_pMap)
                m_kLandingPoint.z = m_pMap->GetGroundHeightExact(m_kLandingPoint.x, m_kLandingPoint.y);
        }
    } else if (m_iState == FLOCK_LANDING) {
        if (xNow > m_xNextPhaseTime) {
            m_iState = FLOCK_LANDED;
            m_xNextPhaseTime = xNow + BoidRandomRange(m_pMap, FixpFromInt(20), FixpFromInt(30), kFlockTag, __LINE__);
        }
    } else if (m_iState == FLOCK_LANDED) {
        if (xNow > m_xNextPhaseTime) {
            m_iState = FLOCK_FLYING;
            m_xNextPhaseTime = xNow + BoidRandomRange(m_pMap, FixpFromInt(20), FixpFromInt(40), kFlockTag, __LINE__);
        }
    }
    // Birds hear of changes only, and after the new state, phase time and landing point are in
    // place, so they can read all three from the flock.
    if (m_iState == iOld)
        return;
    // A bird's reaction may end nothing, but the walk takes the next entry
    // first all the same.
    for (auto it = m_lstBoids.begin(); it != m_lstBoids.end();) {
        CBoid* pBoid = *it++;
        if (Bird* pBird = Bird::DynamicCast(pBoid))
            pBird->FlockStateUpdated(iOld, m_iState);
    }
}

void CBirdsFlock::DumpChecksum(CQVarObject& kOut)
{
    kOut.SetVar(FlockKey("final_dst"), xpoint3(m_kFlockPoint.x, m_kFlockPoint.y, m_kFlockPoint.z));
    kOut.SetVar(FlockKey("land_pt"), xpoint3(m_kLandingPoint.x, m_kLandingPoint.y, m_kLandingPoint.z));
    kOut.SetVar(FlockKey("flags"), int_(static_cast<int32_t>(m_uFlags)));
    kOut.SetVar(FlockKey("state"), int_(m_iState));
    kOut.SetVar(FlockKey("next_phase_time"), fixp(m_xNextPhaseTime));
    kOut.SetVar(FlockKey("end_fly_time"), fixp(m_xEndOfFlight));
}

void CBirdsFlock::WriteChecksum(CQVarObject& kTarget, bool)
{
    // Each flock takes the next free number among the map's flocks.
    int n = 1;
    // The numbers follow the order in which the flocks are written: with 1 and 2 taken, the next
    // flock becomes 3.
    while (kTarget.GetChild(CQSID::FromNumber(n), false))
        ++n;
    if (CQVarObjectPtr spChild = kTarget.GetChild(CQSID::FromNumber(n), true))
        DumpChecksum(*spChild);
}

QCLASS_REGISTER(CBirdsFlock, CBoidsFlock)
