/*
 * Holds the movement record of an object: its defaults, its text form, reading and writing by
 * name, copying, and the lookup of an object's movement type. SetParam works out the new values
 * and compares them with the current ones first. Only a real change asks AttachTo for the record
 * to write, which may be a different one from the record the call was made on. GetMovementType is
 * the reading side for other code and falls back to walking.
 */
#include "Src/Common/Movement/MovementParams.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Src/Common/Movement/MovementController.h"
#include "library/foundation/CQSID.h"
#include "library/foundation/CQScalarVariants.h"
#include "library/foundation/CQString.h"
#include "library/foundation/CQTextVariants.h"
#include "library/foundation/CQVariant.h"

namespace
{
// Indexed by EMovementType, so the order must follow the enum. MovementTypeName and the loop in
// SetParam both run up to MOVEMENT_UNBOUND, so a new type needs an entry here and in s_asidTypes.
const char* const s_apszMovementTypeNames[] = {"walk", "crawl", "hover", "fly", "unbound"};

double ParamsDouble(TFixp x)
{
    return static_cast<double>(std::bit_cast<float>(x.m_uBits));
}

// Compares the stored bits and not the numbers, so 0 and -0 count as different and a write between
// them is still carried out.
bool ParamsSame(TFixp a, TFixp b)
{
    return a.m_uBits == b.m_uBits;
}

// The number of comma-separated parts of the value's text form.
int CountValueParts(const CQVariant& value)
{
    const CQString strText = value.GetString();
    const char* psz = strText.GetText();
    // Empty text has no parts. Without this check it would count as one, because the count starts
    // at 1 and grows by one per comma: "8000,4000" gives 2.
    if (!*psz)
        return 0;
    int iParts = 1;
    for (; *psz; ++psz)
        if (*psz == ',')
            ++iParts;
    return iParts;
}

// b when the two are equal.
TFixp ParamsMax(TFixp a, TFixp b)
{
    return a > b ? a : b;
}
}  // namespace

const char* MovementTypeName(int32_t iType)
{
    return iType >= 0 && iType <= MOVEMENT_UNBOUND ? s_apszMovementTypeNames[iType] : "?";
}

TMovementParams::TMovementParams()
{
    // The key under which the record is stored; Clone carries it over to the copy.
    m_sidName = CQSID("movement_params", true);
    m_xMass = FixpFromUInt(2);
    m_xForceTotal = FixpFromUInt(10000);
    m_axForceY[0] = FixpFromUInt(10000);
    m_axForceY[1] = FixpFromUInt(5000);
    m_axForceX[0] = m_axForceX[1] = FixpFromUInt(1000);
    m_axForceZ[0] = m_axForceZ[1] = FixpFromUInt(0);
    m_xSpeed = m_xMaxGroundSpeed = FixpFromUInt(1000);
    for (TFixp& x : m_axCoefficients)
        x = FixpFromUInt(1) / FixpFromUInt(2);
    m_xGravity = FixpFromUInt(1960);
}

CQString& TMovementParams::Describe(CQString& strBuffer) const
{
    char szText[512];
    std::snprintf(szText, sizeof(szText),
                  "%s(%" PRIdPTR ")\n  type:  %s\n  speed: %g | max ground speed: %g"
                  "\n  force: total %g | y: %g,%g | x:%g,%g | z: %g,%g\n  mass:  %g",
                  GetClass()->m_pszName, reinterpret_cast<intptr_t>(this), MovementTypeName(m_iMovementType),
                  ParamsDouble(m_xSpeed), ParamsDouble(m_xMaxGroundSpeed), ParamsDouble(m_xForceTotal),
                  ParamsDouble(m_axForceY[0]), ParamsDouble(m_axForceY[1]), ParamsDouble(m_axForceX[0]),
                  ParamsDouble(m_axForceX[1]), ParamsDouble(m_axForceZ[0]), ParamsDouble(m_axForceZ[1]),
                  ParamsDouble(m_xMass));
    // The new text goes after what the buffer already holds, so several descriptions can be
    // chained. Text beyond 511 characters is cut by snprintf.
    strBuffer = CQString::ConcatText(strBuffer, szText);
    return strBuffer;
}

bool TMovementParams::GetParam(const CQSID& sidName, CQVariant& out)
{
    static const CQSID s_sidSpeed("speed", true);
    static const CQSID s_sidForce("force", true);
    static const CQSID s_sidMass("mass", true);
    if (sidName == s_sidSpeed || sidName == s_sidMass) {
        out.SetFixp(sidName == s_sidSpeed ? m_xSpeed : m_xMass);
        return true;
    }
    // The force comes out as labelled text, for the default record "total 10000 | y: 10000,5000 |
    // x:1000,1000 | z: 0,0". This is for reading and is not the plain comma list that SetParam
    // takes.
    if (sidName == s_sidForce) {
        char szText[256];
        std::snprintf(szText, sizeof(szText), "total %g | y: %g,%g | x:%g,%g | z: %g,%g", ParamsDouble(m_xForceTotal),
                      ParamsDouble(m_axForceY[0]), ParamsDouble(m_axForceY[1]), ParamsDouble(m_axForceX[0]),
                      ParamsDouble(m_axForceX[1]), ParamsDouble(m_axForceZ[0]), ParamsDouble(m_axForceZ[1]));
        out.Parse(CQString(szText));
        return true;
    }
    return false;
}

bool TMovementParams::SetParam(CQVarObject* pHost, const CQSID& sidName, const CQVariant& value)
{
    static const CQSID s_sidType("movement_type", true);
    static const CQSID s_sidSpeed("speed", true);
    static const CQSID s_sidForce("force", true);
    static const CQSID s_sidMass("mass", true);
    // Called only once a change is certain, so that setting a value the record already has does
    // not attach anything. Writes must go through the returned pointer and not through this.
    auto target = [&]() { return static_cast<TMovementParams*>(AttachTo(pHost)); };

    if (sidName == s_sidType) {
        // Interned first, so that a text value finds them.
        static const CQSID s_asidTypes[] = {CQSID("walk", true), CQSID("crawl", true), CQSID("hover", true),
                                            CQSID("fly", true), CQSID("unbound", true)};
        const CQSID sidType = value.GetSID(false);
        if (sidType.IsNull())
            return false;
        int32_t iType = -1;
        for (int32_t i = 0; i <= MOVEMENT_UNBOUND; ++i)
            if (sidType == s_asidTypes[i])
                iType = i;
        if (iType < 0)
            return false;
        // An unchanged type returns before the vertical forces are touched, so they are reset only
        // when the type really changes.
        if (iType == m_iMovementType)
            return true;
        TMovementParams* p = target();
        if (!p)
            return false;
        p->m_iMovementType = iType;
        // Walk and crawl get no vertical force; hover, fly and unbound get 10000 in both
        // directions.
        const TFixp xZ = iType <= MOVEMENT_CRAWL ? FixpFromUInt(0) : FixpFromUInt(10000);
        p->m_axForceZ[0] = p->m_axForceZ[1] = xZ;
        return true;
    }
    if (sidName == s_sidSpeed || sidName == s_sidMass) {
        TFixp x;
        if (!value.GetFixp(&x))
            return false;
        if (sidName == s_sidMass) {
            if (ParamsSame(x, m_xMass))
                return true;
            if (TMovementParams* p = target())
                p->m_xMass = x;
            return true;
        }
        // The name "speed" stands for both fields, so both must match before the write can be
        // skipped.
        if (ParamsSame(x, m_xSpeed) && ParamsSame(x, m_xMaxGroundSpeed))
            return true;
        if (TMovementParams* p = target())
            p->m_xSpeed = p->m_xMaxGroundSpeed = x;
        return true;
    }
    if (sidName == s_sidForce) {
        const int iParts = CountValueParts(value);
        TFixp ax[4];
        if (iParts < 1 || iParts > 4 || !value.GetFixps(iParts, ax))
            return false;
        // Starts from the current values, so that whatever the given list does not mention stays
        // as it is.
        TFixp xTotal = m_xForceTotal;
        TFixp axY[2] = {m_axForceY[0], m_axForceY[1]};
        TFixp axX[2] = {m_axForceX[0], m_axForceX[1]};
        // The number of parts decides their meaning. "8000" sets the total alone. "8000,4000" sets
        // forward and braking, with the larger, 8000, as total. "8000,4000,1000" adds the force to
        // both sides and makes the total 8000 + 1000 = 9000. With four parts the total comes first
        // and is taken as given.
        switch (iParts) {
        case 1:
            xTotal = ax[0];
            break;
        case 2:
            axY[0] = ax[0];
            axY[1] = ax[1];
            xTotal = ParamsMax(ax[0], ax[1]);
            break;
        case 3:
            axY[0] = ax[0];
            axY[1] = ax[1];
            axX[0] = axX[1] = ax[2];
            xTotal = ParamsMax(ax[0], ax[1]) + ax[2];
            break;
        default:
            xTotal = ax[0];
            axY[0] = ax[1];
            axY[1] = ax[2];
            axX[0] = axX[1] = ax[3];
            break;
        }
        // The vertical forces are not compared because this name never changes them; they follow
        // the movement type.
        if (ParamsSame(xTotal, m_xForceTotal) && ParamsSame(axY[0], m_axForceY[0]) &&
            ParamsSame(axY[1], m_axForceY[1]) && ParamsSame(axX[0], m_axForceX[0]) &&
            ParamsSame(axX[1], m_axForceX[1]))
            return true;
        if (TMovementParams* p = target()) {
            p->m_xForceTotal = xTotal;
            p->m_axForceY[0] = axY[0];
            p->m_axForceY[1] = axY[1];
            p->m_axForceX[0] = axX[0];
            p->m_axForceX[1] = axX[1];
        }
        return true;
    }
    return false;
}

// Copies field by field into a record that starts with the constructor's defaults. A field added
// to the class must be added here too, or copies silently fall back to its default.
CWorldObject::TParams* TMovementParams::Clone()
{
    TMovementParams* pCopy = new TMovementParams;
    pCopy->m_sidName = m_sidName;
    pCopy->m_iMovementType = m_iMovementType;
    pCopy->m_xMass = m_xMass;
    pCopy->m_xForceTotal = m_xForceTotal;
    std::memcpy(pCopy->m_axForceY, m_axForceY, sizeof(m_axForceY));
    std::memcpy(pCopy->m_axForceX, m_axForceX, sizeof(m_axForceX));
    std::memcpy(pCopy->m_axForceZ, m_axForceZ, sizeof(m_axForceZ));
    pCopy->m_xSpeed = m_xSpeed;
    pCopy->m_xMaxGroundSpeed = m_xMaxGroundSpeed;
    std::memcpy(pCopy->m_axCoefficients, m_axCoefficients, sizeof(m_axCoefficients));
    pCopy->m_xGravity = m_xGravity;
    return pCopy;
}

EMovementType GetMovementType(CWorldObject& kObject)
{
    const TMovementParams* pParams = nullptr;
    if (auto* pMovement = static_cast<CMovementController*>(kObject.GetMovementController()))
        pParams = pMovement->GetMovementParams();
    if (!pParams)
        pParams = TMovementParams::DynamicCast(kObject.FindParams(&TMovementParams::s_ClassRecord));
    // A stored number outside the enum, such as 7, is also read as walk, so the cast below always
    // yields a named type.
    if (!pParams || pParams->m_iMovementType < MOVEMENT_WALK || pParams->m_iMovementType > MOVEMENT_UNBOUND)
        return MOVEMENT_WALK;
    return static_cast<EMovementType>(pParams->m_iMovementType);
}

QCLASS_REGISTER(TMovementParams, CWorldObject::TParams)
