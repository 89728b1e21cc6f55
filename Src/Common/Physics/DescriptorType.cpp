/*
 * Maps the child elements of a physics description onto C++ record fields by means of tables.
 * RegisterDescriptorTables must run first: it gives each record type its list of element name,
 * value format and field accessor. SetFieldsFromChildren then passes each child to
 * SetFieldFromElement, which finds the field by name and has ParseFormattedValues write the text's
 * tokens into it. Records travel as void pointers, so the descriptor type given must belong to the
 * record given.
 */
#include "Src/Common/Physics/DescriptorType.h"

#include <cstring>

#include "Src/Common/Physics/PhysDescScan.h"
#include "Src/Common/Physics/PhysDescStringMap.h"
#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/XmlElement.h"
#include "library/foundation/CQAllocator.h"

namespace
{
// Made on first use and kept for the whole run: the allocator may be gone
// when exit-time destructors run.
struct DescriptorTables
{
    // kTypes holds pointers into this array, so the tables must stay at one address once filled.
    DescriptorType akTypes[12];
    PhysDescStringMap<DescriptorType*> kTypes{31};
    PhysDescStringMap<PhysDescString> kAliases{31};
    // Add only appends, so a second registration would list every field twice.
    bool bRegistered = false;
};

DescriptorTables& Tables()
{
    static DescriptorTables* s_pTables = nullptr;
    if (!s_pTables)
    {
        static const char* const s_apszNames[12] = {"Sphere", "Box",  "Plane",     "Capsule", "Convex", "TriMesh",
                                                     "Material", "Shape", "RigidBody", "Placement", "Joint", "SceneDesc"};
        s_pTables = new DescriptorTables;
        for (int i = 0; i < 12; i++)
        {
            s_pTables->akTypes[i].m_strName = s_apszNames[i];
            // The types exist from here on but have no fields until registration; looking one up
            // earlier succeeds, yet no element matches it.
            s_pTables->kTypes.Set(s_pTables->akTypes[i].m_strName.Lower().GetText(), &s_pTables->akTypes[i]);
        }
    }
    return *s_pTables;
}

template <class R>
R* As(void* p)
{
    return static_cast<R*>(p);
}

// The lambda captures nothing, so it converts to the plain function pointer that DescriptorField
// stores.
#define QFIELD(R, member) [](void* p) -> void* { return &As<R>(p)->member; }

// pszType must be one of the twelve names, since the lookup result is used without a test. The
// element and format pointers are stored as they are, so they must outlive the tables; string
// literals do.
void Add(const char* pszType, const char* pszElement, const char* pszFormat, void* (*pfnTarget)(void*),
         bool bArray = false)
{
    DescriptorType* pType = FindDescriptorType(PhysDescString(pszType).Lower().GetText());
    pType->m_kFields.Add(DescriptorField{pszElement, pszFormat, pfnTarget, bArray});
}

const char* const kDelimiters = " ,;\n\r\t";

// The next token of a value text: its start and length; false at the end.
bool NextValueToken(const char*& pszCursor, const char*& pToken, size_t& uLength)
{
    // A run of delimiters counts as one gap, so "1,,2" holds two tokens and there are no empty
    // values.
    pszCursor += strspn(pszCursor, kDelimiters);
    if (!*pszCursor)
        return false;
    pToken = pszCursor;
    uLength = strcspn(pszCursor, kDelimiters);
    pszCursor += uLength;
    return true;
}

// Size 0 marks a letter that is no value. The size, count and parse functions all skip such
// letters by this test, which keeps them in step: "ff d" is 12 bytes and 3 tokens.
int32_t LetterSize(char c)
{
    switch (c)
    {
    case 'f':
    case 'd':
    case 'z':
        return 4;
    case 'h':
        return 2;
    case 'c':
    case 'b':
        return 1;
    default:
        return 0;
    }
}

// One token's value by its letter, stored at pOut. The token is followed by a
// delimiter or the terminator, neither of which a number can hold, so the
// scan stops inside it.
void StoreToken(char cLetter, const char* pToken, unsigned char* pOut)
{
    // A token that fails to scan leaves its bytes as they were. memcpy is used because pOut may be
    // unaligned: in "cf" the float starts at byte 1.
    switch (cLetter)
    {
    case 'f':
    {
        float f;
        if (PhysDescScanFloat(pToken, &f))
            memcpy(pOut, &f, 4);
        break;
    }
    case 'd':
    {
        int32_t i;
        if (PhysDescScanInt(pToken, &i))
            memcpy(pOut, &i, 4);
        else if (*pToken == 'f' || *pToken == 'F' || *pToken == 't' || *pToken == 'T')
        {
            // This lets a flag such as RigidBody's "dynamic" be written as a word: "true" stores
            // 1, "False" stores 0.
            i = *pToken == 't' || *pToken == 'T' ? 1 : 0;
            memcpy(pOut, &i, 4);
        }
        break;
    }
    case 'h':
    {
        int16_t i;
        if (PhysDescScanShort(pToken, &i))
            memcpy(pOut, &i, 2);
        break;
    }
    case 'c':
        *pOut = static_cast<unsigned char>(*pToken);
        break;
    case 'b':
    {
        int32_t i;
        // Larger numbers wrap: 300 stores 44.
        if (PhysDescScanInt(pToken, &i))
            *pOut = static_cast<unsigned char>(i & 0xFF);
        break;
    }
    case 'z':
        memset(pOut, 0, 4);
        break;
    default:
        break;
    }
}
} // namespace

DescriptorType* FindDescriptorType(const char* pszLowerName)
{
    DescriptorType* const* ppType = Tables().kTypes.Find(pszLowerName);
    return ppType ? *ppType : nullptr;
}

const PhysDescString* FindElementAlias(const char* pszName)
{
    return Tables().kAliases.Find(pszName);
}

void RegisterDescriptorTables()
{
    DescriptorTables& kTables = Tables();
    if (kTables.bRegistered)
        return;
    kTables.bRegistered = true;

    // SetFieldFromElement does not consult the aliases. An element called "offset" fills a
    // "position" field only if its name has been replaced beforehand.
    static const char* const s_apszAliases[17][2] = {
        {"physics_material", "physicsmaterial"},
        {"static_friction", "staticfriction"},
        {"dynamic_friction", "dynamicfriction"},
        {"constraint", "joint"},
        {"physics_environment", "physicsenvironment"},
        {"elasticity", "restitution"},
        {"offset", "position"},
        {"rigid_constraint", "joint"},
        {"bodycollide", "interpenetrate"},
        {"limitmin", "rotlimitmin"},
        {"limitmax", "rotlimitmax"},
        {"rot_limit_min", "rotlimitmin"},
        {"rot_limit_max", "rotlimitmax"},
        {"rigid_body", "rigidbody"},
        {"convex_mesh", "convexmesh"},
        {"initial_linear_velocity", "linearvelocity"},
        {"linear_velocity", "linearvelocity"},
    };
    for (const auto& apszPair : s_apszAliases)
        kTables.kAliases.Set(apszPair[0], PhysDescString(apszPair[1]));

    using G = PhysDescGeometry;
    // Each format must cover exactly the bytes of its field, as nothing checks it: "fff" writes 12
    // bytes from the start of m_kBoxSize.
    Add("Box", "size", "fff", QFIELD(G, m_kBoxSize));
    Add("Sphere", "radius", "f", QFIELD(G, m_fSphereRadius));
    Add("Capsule", "radius", "f", QFIELD(G, m_fCapsuleRadius));
    Add("Capsule", "p0", "fff", QFIELD(G, m_kCapsuleP0));
    Add("Capsule", "p1", "fff", QFIELD(G, m_kCapsuleP1));
    Add("Plane", "normal", "fff", QFIELD(G, m_kPlaneNormal));
    Add("Plane", "d", "f", QFIELD(G, m_fPlaneD));
    Add("Convex", "vertices", "fff", QFIELD(G, m_kVertices), true);
    Add("Convex", "indices", "d", QFIELD(G, m_kIndices), true);
    Add("Convex", "faces", "d", QFIELD(G, m_kFaces), true);
    Add("TriMesh", "vertices", "fff", QFIELD(G, m_kVertices), true);
    // One record is a whole triangle here, so a count of 2 needs six tokens, whereas "indices" and
    // "faces" count single numbers.
    Add("TriMesh", "triangles", "ddd", QFIELD(G, m_kTriangles), true);
    using S = PhysDescScene;
    Add("SceneDesc", "eye", "fff", QFIELD(S, m_kEye));
    Add("SceneDesc", "lookat", "fff", QFIELD(S, m_kLookAt));
    Add("SceneDesc", "up", "fff", QFIELD(S, m_kUp));
    Add("SceneDesc", "gravity", "fff", QFIELD(S, m_kGravity));
    using M = PhysDescMaterial;
    Add("Material", "restitution", "f", QFIELD(M, m_fRestitution));
    Add("Material", "staticFriction", "f", QFIELD(M, m_fStaticFriction));
    Add("Material", "dynamicFriction", "f", QFIELD(M, m_fDynamicFriction));
    Add("Material", "index", "d", QFIELD(M, m_iIndex));
    using Sh = PhysDescShape;
    Add("Shape", "position", "fff", QFIELD(Sh, m_kPosition));
    Add("Shape", "orientation", "ffff", QFIELD(Sh, m_kOrientation));
    Add("Shape", "mass", "f", QFIELD(Sh, m_fMass));
    Add("Shape", "density", "f", QFIELD(Sh, m_fDensity));
    using B = PhysDescRigidBody;
    Add("RigidBody", "mass", "f", QFIELD(B, m_fMass));
    Add("RigidBody", "dynamic", "d", QFIELD(B, m_iDynamic));
    Add("RigidBody", "position", "fff", QFIELD(B, m_kPosition));
    Add("RigidBody", "orientation", "ffff", QFIELD(B, m_kOrientation));
    Add("RigidBody", "inertia", "fffffffff", QFIELD(B, m_afInertia));
    Add("RigidBody", "com", "fff", QFIELD(B, m_kCom));
    Add("RigidBody", "density", "f", QFIELD(B, m_fDensity));
    using P = PhysDescPlacement;
    Add("Placement", "x", "fff", QFIELD(P, m_kX));
    Add("Placement", "y", "fff", QFIELD(P, m_kY));
    Add("Placement", "z", "fff", QFIELD(P, m_kZ));
    Add("Placement", "position", "fff", QFIELD(P, m_kPosition));
    Add("Placement", "orientation", "ffff", QFIELD(P, m_kOrientation));
    using J = PhysDescJoint;
    Add("Joint", "rotlimitmin", "fff", QFIELD(J, m_kRotLimitMin));
    Add("Joint", "rotlimitmax", "fff", QFIELD(J, m_kRotLimitMax));
    Add("Joint", "interpenetrate", "d", QFIELD(J, m_iInterpenetrate));
}

// Values are packed without padding, so "cf" takes 5 bytes and "fffffffff" takes 36.
int32_t FormatRecordSize(const char* pszFormat)
{
    int32_t iSize = 0;
    for (const char* p = pszFormat; *p; ++p)
        iSize += LetterSize(*p);
    return iSize;
}

int32_t FormatTokenCount(const char* pszFormat)
{
    int32_t n = 0;
    for (const char* p = pszFormat; *p; ++p)
        n += LetterSize(*p) ? 1 : 0;
    return n;
}

// Counts tokens without testing whether they scan as numbers. The text must not be null; moving
// pszText here does not affect the caller's pointer.
int32_t CountValueTokens(const char* pszText)
{
    int32_t n = 0;
    const char* pToken;
    size_t uLength;
    while (NextValueToken(pszText, pToken, uLength))
        n++;
    return n;
}

void* ParseFormattedValues(void* pDestination, const char* pszFormat, const char* pszText, int32_t n)
{
    if (n <= 0)
        return nullptr;
    if (!pDestination)
    {
        const size_t uBytes = static_cast<size_t>(n) * static_cast<size_t>(FormatRecordSize(pszFormat));
        pDestination = QAlloc(uBytes ? uBytes : 1);
        // Zero-filling gives values that are missing or fail to scan a defined content in new
        // storage.
        memset(pDestination, 0, uBytes ? uBytes : 1);
    }
    unsigned char* pOut = static_cast<unsigned char*>(pDestination);
    const char* pszCursor = pszText ? pszText : "";
    bool bTokens = true;
    for (int32_t i = 0; i < n; i++)
    {
        for (const char* p = pszFormat; *p; ++p)
        {
            const int32_t iSize = LetterSize(*p);
            if (!iSize)
                continue;
            const char* pToken;
            size_t uLength;
            // Once the text has run out, the remaining letters only move pOut. With "fff" and the
            // text "1 2", bytes 0 to 7 are written and bytes 8 to 11 keep their content.
            if (bTokens && !NextValueToken(pszCursor, pToken, uLength))
                bTokens = false;
            if (bTokens)
                StoreToken(*p, pToken, pOut);
            // Advances even when nothing was stored, so one bad token does not shift the values
            // after it.
            pOut += iSize;
        }
    }
    return pDestination;
}

// The first field with a matching name wins. True means that the name is known, not that a value
// was stored: a refused count also returns true.
bool SetFieldFromElement(const DescriptorType& kType, const XmlElement& kElement, void* pRecord)
{
    for (const DescriptorField& kField : kType.m_kFields)
    {
        if (!kElement.m_strName.EqualsNoCase(kField.m_pszElement))
            continue;
        void* pTarget = kField.m_pfnTarget(pRecord);
        if (!kField.m_bArray)
        {
            ParseFormattedValues(pTarget, kField.m_pszFormat, kElement.m_strText.GetText(), 1);
            return true;
        }
        PhysDescValueArray& kArray = *static_cast<PhysDescValueArray*>(pTarget);
        // Done before the count is checked, so earlier data is given up even if the new count is
        // refused.
        kArray.Free();
        const PhysDescString* pCount = kElement.FindAttribute("count");
        // A missing "count" is read as 0 and gives an empty array, whatever the text holds.
        const int32_t iCount = pCount ? pCount->ToInt() : 0;
        // The count is checked against the records the text can hold, so a
        // large number never makes a large block.
        const int32_t iHeld = CountValueTokens(kElement.m_strText.GetText()) / FormatTokenCount(kField.m_pszFormat);
        if (iCount < 0 || iCount > iHeld)
        {
            PhysDescLog("ERROR: <%s> count %d refused, its text holds %d records\n", kElement.m_strName.GetText(),
                        iCount, iHeld);
            return true;
        }
        // The array takes over the new block. For a count of 0 the parser returns null, which
        // leaves no data pointer.
        kArray.m_pData = ParseFormattedValues(nullptr, kField.m_pszFormat, kElement.m_strText.GetText(), iCount);
        kArray.m_iCount = iCount;
        kArray.m_iCapacity = iCount;
        return true;
    }
    return false;
}

// Children are taken in document order, so a repeated element overwrites the earlier value. Those
// that match no field are skipped, as the result is ignored.
void SetFieldsFromChildren(const XmlElement& kElement, void* pRecord, const DescriptorType& kType)
{
    for (const XmlElement* pChild : kElement.m_kChildren)
        SetFieldFromElement(kType, *pChild, pRecord);
}
