/*
 * Turns an XML tree into description records. A first walk gives elements their canonical names,
 * indexes them by id and gathers node poses; the reading methods then go down from the physics
 * library through models, bodies, shapes, geometries, materials and joints. Records go to the
 * description's record list, which frees them, while lookup tables in the reader let later
 * elements refer to earlier ones. The walk must come first, because the reading methods compare
 * canonical names and resolve references through its index. Pose passes follow if asked for, once
 * the reader is gone.
 */
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Src/Common/Physics/DescriptorType.h"
#include "Src/Common/Physics/PhysDescMath.h"
#include "Src/Common/Physics/PhysDescReader.h"
#include "Src/Common/Physics/PhysDescScan.h"
#include "Src/Common/Physics/PhysicsFrames.h"
#include "library/foundation/CQFormat.h"
#include "platform/physics/PhysicsSdk.h"

namespace
{
// Generated names count on for the whole run.
int32_t s_iGeometryNames = 0;
int32_t s_iMaterialNames = 0;
int32_t s_iShapeNames = 0;
int32_t s_iBodyNames = 0;
int32_t s_iJointNames = 0;

// References nest at most this deep (a chain of geometries by url).
constexpr int32_t MAX_REFERENCE_DEPTH = 64;

// The name must be a registered one, as the result is dereferenced directly;
// ReadPhysicsDescription registers the tables before it makes a reader.
const DescriptorType& Type(const char* pszLowerName)
{
    return *FindDescriptorType(pszLowerName);
}

// A missing attribute and an empty one look the same here. Callers that must tell them apart use
// FindAttribute.
PhysDescString Attribute(const XmlElement& kElement, const char* pszName)
{
    const PhysDescString* pValue = kElement.FindAttribute(pszName);
    return pValue ? *pValue : PhysDescString();
}

void WarnUnexpected(const XmlElement& kParent, const XmlElement& kChild)
{
    PhysDescLog("WARNING: within <%s> node found unexpected xml node <%s>\n", kParent.m_strName.GetText(),
                kChild.m_strName.GetText());
}

// A null body is not a biped. The name test must match the one in the pose passes, so that a joint
// stays in the same axes as its bodies.
bool IsBiped(const PhysDescRigidBody* pBody)
{
    return pBody && pBody->m_strName.Contains("Bip");
}

// Puts w first for the scene type, and FromScene puts it last again; skipping either would mix up
// the components.
Quaternion ToScene(const PhysDescQuat& q)
{
    return Quaternion(q.w, q.x, q.y, q.z);
}

PhysDescQuat FromScene(const Quaternion& q)
{
    return PhysDescQuat{q.m_fX, q.m_fY, q.m_fZ, q.m_fW};
}

void ConvertPlacementAxes(PhysDescPlacement& kPlacement)
{
    kPlacement.m_kX = GameToPhysicsAxes(kPlacement.m_kX);
    kPlacement.m_kY = GameToPhysicsAxes(kPlacement.m_kY);
    kPlacement.m_kZ = GameToPhysicsAxes(kPlacement.m_kZ);
    kPlacement.m_kPosition = GameToPhysicsAxes(kPlacement.m_kPosition);
    kPlacement.m_kOrientation = FromScene(GameToPhysicsQuat(ToScene(kPlacement.m_kOrientation)));
}
} // namespace

// Handed out by reference so that PhysDescNameFromId can raise the counter in place.
int32_t& PhysDescModelNameCounter()
{
    static int32_t s_iModelNames = 0;
    return s_iModelNames;
}

void PhysDescLog(const char* pszFormat, ...)
{
    char acBuffer[512];
    va_list args;
    va_start(args, pszFormat);
    va_list copy;
    // The first formatting uses up args, so a second pass for long text needs its own copy, taken
    // beforehand.
    va_copy(copy, args);
    const int iNeeded = FormatTextV(acBuffer, sizeof(acBuffer), pszFormat, args);
    va_end(args);
    // The length excludes the terminator: 511 characters still fit the 512 bytes, while 512 go to
    // a heap block of 513. A negative result writes nothing.
    if (iNeeded >= 0 && static_cast<size_t>(iNeeded) < sizeof(acBuffer))
        fwrite(acBuffer, 1, static_cast<size_t>(iNeeded), stderr);
    else if (iNeeded >= 0)
    {
        char* pBuffer = static_cast<char*>(QAlloc(static_cast<size_t>(iNeeded) + 1));
        FormatTextV(pBuffer, static_cast<size_t>(iNeeded) + 1, pszFormat, copy);
        fwrite(pBuffer, 1, static_cast<size_t>(iNeeded), stderr);
        QFree(pBuffer);
    }
    va_end(copy);
}

// An id in the file wins, even an empty one, and leaves the counter alone. Without one, prefix
// "__geometry" and counter 3 give "__geometry3" and the counter moves to 4.
PhysDescString PhysDescNameFromId(const XmlElement& kElement, const char* pszPrefix, int32_t& iCounter)
{
    if (const PhysDescString* pId = kElement.FindAttribute("id"))
        return *pId;
    PhysDescString strName;
    strName.Format("%s%d", pszPrefix, iCounter++);
    return strName;
}

// Returns whether the element was a transform, so callers can warn about the rest. Successive
// translations add up, so 1 0 0 and 0 2 0 give (1, 2, 0); rotations multiply on the right in
// document order.
bool ApplyTransformElement(const XmlElement& kElement, PhysDescQuat& kOrientation, Point3& kPosition)
{
    if (kElement.m_strName.EqualsNoCase("translate"))
    {
        float af[3] = {0.0f, 0.0f, 0.0f};
        PhysDescScanFloats(kElement.m_strText.GetText(), af, 3);
        kPosition += Point3(af[0], af[1], af[2]);
        return true;
    }
    if (kElement.m_strName.EqualsNoCase("rotate"))
    {
        float af[4] = {1.0f, 0.0f, 0.0f, 0.0f};
        PhysDescScanFloats(kElement.m_strText.GetText(), af, 4);
        Point3 kAxis(af[0], af[1], af[2]);
        // An all-zero axis changes nothing (nor does one too short to scale).
        const float fLength = std::sqrt(kAxis.SqrLength());
        // Written as a negation so that a length that is not a number also ends here. The element
        // still counts as handled.
        if (!(fLength > 0.0f))
            return true;
        kAxis = kAxis / fLength;
        // Degrees to radians, then halved for the quaternion. For 90 degrees the half angle is
        // about 0.785, whose sine and cosine are both 0.7071, so a turn about z gives (0, 0,
        // 0.7071, 0.7071).
        const float fHalf = af[3] * 0.017453292f * 0.5f;
        const float fSin = std::sin(fHalf);
        const PhysDescQuat kRotation{kAxis.x * fSin, kAxis.y * fSin, kAxis.z * fSin, std::cos(fHalf)};
        kOrientation = PhysDescQuatMultiply(kOrientation, kRotation);
        return true;
    }
    return false;
}

// Called after ReadJoint has looked up the bodies, since their names decide: a joint on a biped
// stays in the file's axes, just as ConvertBodyAxes leaves the biped itself.
void ConvertJointAxes(PhysDescJoint& kJoint)
{
    if (!kJoint.m_pParentBody || !kJoint.m_pChildBody || IsBiped(kJoint.m_pParentBody) ||
        IsBiped(kJoint.m_pChildBody))
        return;
    ConvertPlacementAxes(kJoint.m_kChildPlacement);
    ConvertPlacementAxes(kJoint.m_kParentPlacement);
    kJoint.m_kRotLimitMin = GameToPhysicsAxes(kJoint.m_kRotLimitMin);
    kJoint.m_kRotLimitMax = GameToPhysicsAxes(kJoint.m_kRotLimitMax);
}

// Gives null for an unknown id, for an element already being resolved, and at the depth limit. If
// a refers to b and b back to a, the chain enters b, then a, and is refused at the second b, so
// the recursion ends.
const XmlElement* PhysDescReader::FindReferenced(const char* pszId) const
{
    XmlElement* const* ppElement = m_kDocument.Find(pszId);
    if (!ppElement || m_kResolving.Contains(*ppElement) || m_kResolving.GetCount() >= MAX_REFERENCE_DEPTH)
        return nullptr;
    return *ppElement;
}

// Walks the tree depth first with its own stack, so deep nesting does not use up the call stack.
// It rewrites element names in the caller's tree.
void PhysDescReader::IndexPhysicsDocument(XmlElement& kRoot)
{
    struct Frame
    {
        XmlElement* pElement;
        int32_t iNextChild;
        bool bNode;
    };
    PhysDescArray<Frame> kStack;
    PhysDescArray<PhysDescNodePose> kPoses;    // the open nodes' poses
    // Grows and shrinks together with kPoses, one entry for each open node.
    PhysDescArray<PhysDescQuat> kOrientations;

    auto Enter = [&](XmlElement& kElement) {
        kElement.m_strName = kElement.m_strName.Lower();
        // A param takes the name it carries: name="Restitution" makes the element "restitution".
        // The alias lookup comes after this, so such names can be aliased too.
        if (kElement.m_strName == "param")
            if (const PhysDescString* pName = kElement.FindAttribute("name"))
                kElement.m_strName = pName->Lower();
        if (const PhysDescString* pCanonical = FindElementAlias(kElement.m_strName.GetText()))
            kElement.m_strName = *pCanonical;
        if (const PhysDescString* pId = kElement.FindAttribute("id"))
            m_kDocument.Set(pId->GetText(), &kElement);
        const bool bNode = kElement.m_strName == "node";
        if (bNode)
        {
            // A nested node starts from a copy of its parent's pose so far. Transforms that follow
            // it in the parent therefore do not reach it.
            kPoses.Add(kPoses.GetCount() ? kPoses[kPoses.GetCount() - 1] : PhysDescNodePose());
            kOrientations.Add(kOrientations.GetCount() ? kOrientations[kOrientations.GetCount() - 1]
                                                       : PhysDescQuat());
        }
        else if (kPoses.GetCount())
            ApplyTransformElement(kElement, kOrientations[kOrientations.GetCount() - 1],
                                  kPoses[kPoses.GetCount() - 1].m_kTranslation);
        // Done on entering the parent, where the order of siblings is known: the first attachment
        // is the parent's side, later ones the child's.
        bool bFirst = true;
        for (XmlElement* pChild : kElement.m_kChildren)
        {
            if (!(pChild->m_strName == "attachment"))
                continue;
            pChild->m_strName = bFirst ? "parentplacement" : "childplacement";
            bFirst = false;
        }
        kStack.Add(Frame{&kElement, 0, bNode});
    };

    Enter(kRoot);
    while (kStack.GetCount())
    {
        Frame& kTop = kStack[kStack.GetCount() - 1];
        if (kTop.iNextChild < kTop.pElement->m_kChildren.GetCount())
        {
            // The index moves on before Enter, which appends to kStack and may move its storage;
            // kTop must not be used after that call.
            XmlElement* pChild = kTop.pElement->m_kChildren[kTop.iNextChild++];
            Enter(*pChild);
            continue;
        }
        const Frame kDone = kStack.PopBack();
        if (!kDone.bNode)
            continue;
        // Both stacks are popped even for a node without an id, or the following siblings would
        // inherit its pose. Only nodes with an id are recorded.
        PhysDescNodePose kPose = kPoses.PopBack();
        PhysDescQuatToRows(kOrientations.PopBack(), kPose.m_afRotation);
        const PhysDescString strId = Attribute(*kDone.pElement, "id");
        if (!strId.IsEmpty())
            m_kNodePoses.Set(strId.GetText(), kPose);
    }
}

// Hands each child to the method for its kind. A wrong root draws a warning, but its children are
// still read.
void PhysDescReader::ReadPhysicsLibrary(const XmlElement& kLibrary)
{
    if (!(kLibrary.m_strName == "library") || !Attribute(kLibrary, "type").EqualsNoCase("physics"))
        PhysDescLog("WARNING: expecting root node <library type=\"physics\">\n");
    // Collects bodies and joints that stand directly under the library, outside a model.
    PhysDescModel* pDefault = new PhysDescModel;
    pDefault->m_strName = "__default";
    for (const XmlElement* pChild : kLibrary.m_kChildren)
    {
        const PhysDescString& strName = pChild->m_strName;
        if (strName == "physicsmodel")
            m_kDescription.m_kModels.Add(ReadPhysicsModel(*pChild));
        else if (strName == "geometry")
        {
            if (PhysDescGeometry* pGeometry = ReadGeometry(*pChild))
                m_kDescription.m_kGeometries.Add(pGeometry);
        }
        else if (strName == "physicsmaterial")
        {
            if (PhysDescMaterial* pMaterial = ReadMaterial(*pChild))
                m_kDescription.m_kMaterials.Add(pMaterial);
        }
        else if (strName == "scenedesc")
            SetFieldsFromChildren(*pChild, &m_kDescription.m_kScene, Type("scenedesc"));
        else if (strName == "rigidbody")
            pDefault->m_kBodies.Add(ReadRigidBody(*pChild));
        else if (strName == "joint")
        {
            if (PhysDescJoint* pJoint = ReadJoint(*pChild))
                pDefault->m_kJoints.Add(pJoint);
        }
        else if (strName == "physicsenvironment")
            m_kDescription.m_kModels.Add(ReadPhysicsEnvironment(*pChild));
        else if (strName == "extra")
            ReadExtraText(*pChild);
        else
            WarnUnexpected(kLibrary, *pChild);
    }
    // Comes last in the model list, and only if it holds something. Deleting the empty one frees
    // no records, because those belong to the description.
    if (pDefault->m_kBodies.GetCount() || pDefault->m_kJoints.GetCount())
        m_kDescription.m_kModels.Add(pDefault);
    else
        delete pDefault;
}

// Children are read in document order, so a body must come before the joints that name it. Joints
// that ReadJoint rejects are left out of the model.
PhysDescModel* PhysDescReader::ReadPhysicsModel(const XmlElement& kElement)
{
    PhysDescModel* pModel = new PhysDescModel;
    pModel->m_strName = PhysDescNameFromId(kElement, "__model", PhysDescModelNameCounter());
    for (const XmlElement* pChild : kElement.m_kChildren)
    {
        if (pChild->m_strName == "rigidbody")
            pModel->m_kBodies.Add(ReadRigidBody(*pChild));
        else if (pChild->m_strName == "joint")
        {
            if (PhysDescJoint* pJoint = ReadJoint(*pChild))
                pModel->m_kJoints.Add(pJoint);
        }
        else
            WarnUnexpected(kElement, *pChild);
    }
    return pModel;
}

// Either follows a url or reads a definition. A url gives back the existing record where the table
// has one, so several shapes can share one geometry; otherwise the target element is read on the
// spot, which allows references to later elements. Null means nothing usable, and the caller's
// pointer stays null.
PhysDescGeometry* PhysDescReader::ReadGeometry(const XmlElement& kElement)
{
    if (const PhysDescString* pUrl = kElement.FindAttribute("url"))
    {
        if (!pUrl->StartsWith("#"))
            PhysDescLog("Warn: intra file geometry references must begin with '#' in %s\n", pUrl->GetText());
        const PhysDescString strId = pUrl->StripLeading("#");
        if (PhysDescGeometry* const* ppGeometry = m_kGeometries.Find(strId.GetText()))
            return *ppGeometry;
        if (const XmlElement* pTarget = FindReferenced(strId.GetText()))
        {
            // Marks the target as being resolved during the nested read, which is what lets
            // FindReferenced detect a loop.
            ReferenceScope kScope(m_kResolving, pTarget);
            if (PhysDescGeometry* pGeometry = ReadGeometry(*pTarget))
                return pGeometry;
        }
        PhysDescLog("ERROR: unable to find geometry %s\n", strId.GetText());
        return nullptr;
    }
    if (kElement.m_kChildren.GetCount() != 1)
    {
        PhysDescLog("ERROR: <geometry> expects exactly one child \n");
        return nullptr;
    }
    const XmlElement& kChild = *kElement.m_kChildren[0];
    PhysDescGeometry* pGeometry = nullptr;
    // These keep their points in a separate source element, so the field tables alone can't read
    // them.
    if (kChild.m_strName == "convexmesh" || kChild.m_strName == "mesh")
    {
        pGeometry = ReadMeshGeometry(kChild);
        if (!pGeometry)
            return nullptr;
    }
    else
    {
        static const struct
        {
            const char* pszName;
            const char* pszType;
            PhysDescGeometryKind eKind;
        } s_akKinds[] = {
            {"box", "Box", PhysDescGeometryKind::Box},
            {"sphere", "Sphere", PhysDescGeometryKind::Sphere},
            {"plane", "Plane", PhysDescGeometryKind::Plane},
            {"capsule", "Capsule", PhysDescGeometryKind::Capsule},
            {"convex", "Convex", PhysDescGeometryKind::Convex},
            {"trimesh", "TriMesh", PhysDescGeometryKind::TriMesh},
        };
        // The element name also selects the field table. Kind and type text are set as a pair,
        // since the pose passes test the text and the dump switches on the kind.
        for (const auto& kKind : s_akKinds)
        {
            if (!kChild.m_strName.EqualsNoCase(kKind.pszName))
                continue;
            pGeometry = m_kDescription.Own(new PhysDescGeometry);
            pGeometry->m_eKind = kKind.eKind;
            pGeometry->m_strType = kKind.pszType;
            SetFieldsFromChildren(kChild, pGeometry, Type(kKind.pszName));
            break;
        }
        if (!pGeometry)
        {
            PhysDescLog("ERROR: unknown geometry type <%s> \n", kChild.m_strName.GetText());
            return nullptr;
        }
    }
    // The id comes from the outer element, not from the box or sphere inside it. Entering the
    // table last means a failed geometry is never found by a later url.
    pGeometry->m_strId = PhysDescNameFromId(kElement, "__geometry", s_iGeometryNames);
    m_kGeometries.Set(pGeometry->m_strId.GetText(), pGeometry);
    return pGeometry;
}

// Follows vertices, input, source and float_array in turn. Each step passes null on, so one test
// at the end covers every broken link.
PhysDescGeometry* PhysDescReader::ReadMeshGeometry(const XmlElement& kMesh)
{
    const XmlElement* pVertices = kMesh.FindChild("vertices");
    const XmlElement* pInput = pVertices ? pVertices->FindChild("input") : nullptr;
    const PhysDescString* pSource = pInput ? pInput->FindAttribute("source") : nullptr;
    XmlElement* const* ppSource = pSource ? m_kDocument.Find(pSource->StripLeading("#").GetText()) : nullptr;
    const XmlElement* pArray = ppSource ? (*ppSource)->FindChild("float_array") : nullptr;
    if (!pArray)
    {
        PhysDescLog("ERROR: <%s> has no vertex source with a float_array\n", kMesh.m_strName.GetText());
        return nullptr;
    }
    PhysDescGeometry* pGeometry = m_kDescription.Own(new PhysDescGeometry);
    pGeometry->m_eKind = PhysDescGeometryKind::Convex;
    pGeometry->m_strType = "Convex";
    const PhysDescString* pCount = pArray->FindAttribute("count");
    const int32_t iValues = pCount ? pCount->ToInt() : 0;
    // Counts what the text really holds, so the count attribute can't make the parser run past it.
    // A count of 12 claims 4 points; a text with 9 numbers holds 3, so it is refused and the
    // geometry is returned without vertices. A missing count gives 0 points, and a remainder after
    // dividing by three is dropped.
    const int32_t iHeld = CountValueTokens(pArray->m_strText.GetText()) / 3;
    if (iValues < 0 || iValues / 3 > iHeld)
    {
        PhysDescLog("ERROR: <float_array> count %d refused, its text holds %d points\n", iValues, iHeld);
        return pGeometry;
    }
    PhysDescValueArray& kVertices = pGeometry->m_kVertices;
    kVertices.m_pData = ParseFormattedValues(nullptr, "fff", pArray->m_strText.GetText(), iValues / 3);
    kVertices.m_iCount = iValues / 3;
    kVertices.m_iCapacity = iValues / 3;
    return pGeometry;
}

PhysDescMaterial* PhysDescReader::ReadMaterial(const XmlElement& kElement)
{
    if (const PhysDescString* pUrl = kElement.FindAttribute("url"))
    {
        const PhysDescString strId = pUrl->StripLeading("#");
        if (PhysDescMaterial* const* ppMaterial = m_kMaterials.Find(strId.GetText()))
            return *ppMaterial;
        if (const XmlElement* pTarget = FindReferenced(strId.GetText()))
        {
            ReferenceScope kScope(m_kResolving, pTarget);
            if (PhysDescMaterial* pMaterial = ReadMaterial(*pTarget))
                return pMaterial;
        }
        PhysDescLog("ERROR: unable to find material %s\n", pUrl->GetText());
        return nullptr;
    }
    PhysDescMaterial* pMaterial = m_kDescription.Own(new PhysDescMaterial);
    if (const XmlElement* pTechnique = kElement.FindChild("technique"))
    {
        // These names match because the index walk has already replaced each param by the name it
        // carries.
        for (const XmlElement* pChild : pTechnique->m_kChildren)
        {
            const bool bStatic = pChild->m_strName == "staticfriction";
            if (bStatic || pChild->m_strName == "dynamicfriction")
            {
                // A friction and its anisotropic twin; one value leaves the
                // twin at 0.
                float af[2] = {0.0f, 0.0f};
                // With a type attribute the first call takes whatever the file declares, so
                // type="float" with 0.5 fills one value and succeeds. A float child element needs
                // the second call, after the first has logged a warning.
                if (!ReadParamValue(*pChild, af, 2, "float2"))
                    ReadParamValue(*pChild, af, 1, "float");
                (bStatic ? pMaterial->m_fStaticFriction : pMaterial->m_fDynamicFriction) = af[0];
                (bStatic ? pMaterial->m_fStaticFrictionV : pMaterial->m_fDynamicFrictionV) = af[1];
            }
            else if (pChild->m_strName == "restitution")
                ReadParamValue(*pChild, &pMaterial->m_fRestitution, 1, "float");
        }
    }
    else
        SetFieldsFromChildren(kElement, pMaterial, Type("material"));
    // Reached for definitions only; a reference has returned above, so it uses up no generated
    // name.
    pMaterial->m_strId = PhysDescNameFromId(kElement, "__material", s_iMaterialNames);
    return pMaterial;
}

// Reads nested shapes by calling itself; their poses stay relative to the parent until
// FlattenShapes combines them.
PhysDescShape* PhysDescReader::ReadShape(const XmlElement& kElement)
{
    PhysDescShape* pShape = m_kDescription.Own(new PhysDescShape);
    pShape->m_strId = PhysDescNameFromId(kElement, "shape_", s_iShapeNames);
    m_kShapes.Set(pShape->m_strId.GetText(), pShape);
    for (const XmlElement* pChild : kElement.m_kChildren)
    {
        // The field table is tried first, so the branches below see only elements it did not take.
        if (SetFieldFromElement(Type("shape"), *pChild, pShape))
            continue;
        const PhysDescString& strName = pChild->m_strName;
        if (strName == "geometry")
            pShape->m_pGeometry = ReadGeometry(*pChild);
        else if (strName == "physicsmaterial")
            pShape->m_pMaterial = ReadMaterial(*pChild);
        else if (ApplyTransformElement(*pChild, pShape->m_kOrientation, pShape->m_kPosition))
            continue;
        else if (strName == "shape")
            pShape->m_kSubShapes.Add(ReadShape(*pChild));
        else
            WarnUnexpected(kElement, *pChild);
    }
    return pShape;
}

// Registers the body under its name, which is how ReadJoint finds it later.
PhysDescRigidBody* PhysDescReader::ReadRigidBody(const XmlElement& kElement)
{
    PhysDescRigidBody* pBody = m_kDescription.Own(new PhysDescRigidBody);
    pBody->m_strName = PhysDescNameFromId(kElement, "__rigidbody", s_iBodyNames);
    m_kBodies.Set(pBody->m_strName.GetText(), pBody);
    for (const XmlElement* pChild : kElement.m_kChildren)
    {
        if (SetFieldFromElement(Type("rigidbody"), *pChild, pBody))
            continue;
        const PhysDescString& strName = pChild->m_strName;
        if (strName == "geometry")
        {
            // A geometry directly under a body is wrapped in a shape with no id and no offset, so
            // the later passes deal with shapes only.
            PhysDescShape* pShape = m_kDescription.Own(new PhysDescShape);
            pShape->m_pGeometry = ReadGeometry(*pChild);
            pBody->m_kShapes.Add(pShape);
        }
        else if (strName == "shape")
            pBody->m_kShapes.Add(ReadShape(*pChild));
        else if (strName == "linearvelocity")
            ReadParamValue(*pChild, &pBody->m_kLinearVelocity.x, 3, "float3");
        else if (strName == "angularvelocity")
            ReadParamValue(*pChild, &pBody->m_kAngularVelocity.x, 3, "float3");
        else if (!ApplyTransformElement(*pChild, pBody->m_kOrientation, pBody->m_kPosition))
            WarnUnexpected(kElement, *pChild);
    }
    return pBody;
}

PhysDescJoint* PhysDescReader::ReadJoint(const XmlElement& kElement)
{
    // Not handed to the description yet: a rejected joint is deleted below, and an owned one would
    // then be freed twice.
    PhysDescJoint* pJoint = new PhysDescJoint;
    pJoint->m_strName = PhysDescNameFromId(kElement, "__joint", s_iJointNames);
    PhysDescString strChild;
    PhysDescString strParent;
    for (const XmlElement* pChild : kElement.m_kChildren)
    {
        if (SetFieldFromElement(Type("joint"), *pChild, pJoint))
            continue;
        const PhysDescString& strName = pChild->m_strName;
        if (strName == "childplacement")
        {
            ReadPlacement(*pChild, pJoint->m_kChildPlacement);
            strChild = Attribute(*pChild, "body");
        }
        else if (strName == "parentplacement")
        {
            ReadPlacement(*pChild, pJoint->m_kParentPlacement);
            strParent = Attribute(*pChild, "body");
        }
        else if (!(strName == "spring") && !(strName == "enabled"))
            WarnUnexpected(kElement, *pChild);
    }
    // Attributes on the joint itself override the body named in a placement.
    if (const PhysDescString* pChildRef = kElement.FindAttribute("child"))
        strChild = *pChildRef;
    if (const PhysDescString* pParentRef = kElement.FindAttribute("parent"))
        strParent = *pParentRef;

    // Bodies come from the table only: they must precede the joint.
    bool bMissing = false;
    if (!strChild.IsEmpty())
    {
        PhysDescRigidBody* const* ppBody = m_kBodies.Find(strChild.StripLeading("#").GetText());
        pJoint->m_pChildBody = ppBody ? *ppBody : nullptr;
        if (!ppBody)
        {
            PhysDescLog("WARNING: cant find child  rigidbody %s for joint %s \n", strChild.GetText(),
                        pJoint->m_strName.GetText());
            bMissing = true;
        }
    }
    if (!strParent.IsEmpty())
    {
        PhysDescRigidBody* const* ppBody = m_kBodies.Find(strParent.StripLeading("#").GetText());
        pJoint->m_pParentBody = ppBody ? *ppBody : nullptr;
        if (!ppBody)
        {
            PhysDescLog("WARNING: cant find parent rigidbody %s for joint %s \n", strParent.GetText(),
                        pJoint->m_strName.GetText());
            bMissing = true;
        }
    }
    // An unnamed side is allowed as long as the other has a body, but a name that can't be found
    // rejects the joint. With child "#a" known, no parent is fine, whereas an unknown parent "#x"
    // drops it.
    if (bMissing || (!pJoint->m_pChildBody && !pJoint->m_pParentBody))
    {
        PhysDescLog("ERROR: joint %s left out: its bodies are missing\n", pJoint->m_strName.GetText());
        delete pJoint;
        return nullptr;
    }
    ConvertJointAxes(*pJoint);
    m_kDescription.Own(pJoint);
    m_kJoints.Set(pJoint->m_strName.GetText(), pJoint);
    return pJoint;
}

void PhysDescReader::ReadPlacement(const XmlElement& kElement, PhysDescPlacement& kPlacement)
{
    for (const XmlElement* pChild : kElement.m_kChildren)
        ApplyTransformElement(*pChild, kPlacement.m_kOrientation, kPlacement.m_kPosition);
    SetFieldsFromChildren(kElement, &kPlacement, Type("placement"));
    // A unit quaternion with w = 1 has no turn, so the axes given in the file, or the defaults,
    // are kept. Otherwise the three rows of the rotation replace them.
    if (kPlacement.m_kOrientation.w != 1.0f)
    {
        float afRows[9];
        PhysDescQuatToRows(kPlacement.m_kOrientation, afRows);
        kPlacement.m_kX = Point3(afRows[0], afRows[1], afRows[2]);
        kPlacement.m_kY = Point3(afRows[3], afRows[4], afRows[5]);
        kPlacement.m_kZ = Point3(afRows[6], afRows[7], afRows[8]);
    }
    kPlacement.m_strFrame = Attribute(kElement, "frame");
    // Set even if the element was empty, so the pose passes take this side as given and do not
    // derive it.
    kPlacement.m_bSpecified = true;
}

// A type attribute decides the format and the element's own text is read; without it a child named
// pszFormat must exist. True means at least one number was read, and destination entries not
// reached keep their values.
bool PhysDescReader::ReadParamValue(const XmlElement& kElement, float* pfDestination, int iCapacity,
                                    const char* pszFormat)
{
    PhysDescString strFormat;
    PhysDescString strValue;
    if (const PhysDescString* pType = kElement.FindAttribute("type"))
    {
        strFormat = *pType;
        strValue = kElement.m_strText;
    }
    else if (const XmlElement* pChild = kElement.FindChild(pszFormat))
    {
        strFormat = pChild->m_strName;
        strValue = pChild->m_strText;
    }
    else
    {
        PhysDescLog("WARNING: requsted parameter format %s not found for %s. \n", pszFormat,
                    kElement.m_strName.GetText());
        return false;
    }
    // An unknown format counts as 0 values, so nothing is stored and the result is false.
    const int iValues = strFormat == "float" ? 1 : strFormat == "float2" ? 2 : strFormat == "float3" ? 3 : 0;
    float af[3] = {0.0f, 0.0f, 0.0f};
    const int iRead = PhysDescScanFloats(strValue.GetText(), af, iValues);
    // Never more than the destination holds, whatever the file's type says.
    for (int i = 0; i < iRead && i < iCapacity; i++)
        pfDestination[i] = af[i];
    return iRead > 0;
}

// Joins the technique parts of one extra element into one entry. Each turn puts two line ends
// before its part, so parts A and B give "\n\nA\n\nB". An unmatched profile adds the line ends but
// no text.
void PhysDescReader::ReadExtraText(const XmlElement& kElement)
{
    PhysDescString strText;
    for (const XmlElement* pChild : kElement.m_kChildren)
    {
        if (!(pChild->m_strName == "technique"))
            continue;
        PhysDescString strPart;
        if (Attribute(*pChild, "profile").StartsWith("NXFLUID"))
            strPart = pChild->m_strText;
        else
            PhysDescLog("WARNING: technique missing profile<%s>\n", pChild->m_strName.GetText());
        PhysDescString strJoined;
        // Built in a second string, because strText is itself one of the arguments being read.
        strJoined.Format("%s\n\n%s", strText.GetText(), strPart.GetText());
        strText = std::move(strJoined);
    }
    m_kDescription.m_kExtras.Add(strText);
}

// Resets the counts along with the pointer, so the array reads as empty afterwards.
void PhysDescValueArray::Free()
{
    QFree(m_pData);
    m_pData = nullptr;
    m_iCount = 0;
    m_iCapacity = 0;
}

PhysDescGeometry::~PhysDescGeometry()
{
    m_kVertices.Free();
    m_kIndices.Free();
    m_kFaces.Free();
    m_kTriangles.Free();
    // The cast back to the real type is needed for the mesh's destructor to run; the field is an
    // untyped pointer.
    delete static_cast<PhysicsMesh*>(m_pCookedMesh);
}

// Models are freed on their own because they are not records. The bodies, shapes and geometries
// they point to are freed through the record list, so the other lists must not delete them.
PhysicsDescription::~PhysicsDescription()
{
    for (PhysDescModel* pModel : m_kModels)
        delete pModel;
    for (PhysDescRecord* pRecord : m_kRecords)
        delete pRecord;
}

void DestroyPhysicsDescription(PhysicsDescription* pDescription)
{
    delete pDescription;
}

// Element names in the caller's tree are changed by the index walk, though the tree stays the
// caller's to free. A null root gives null.
PhysicsDescription* ReadPhysicsDescription(XmlElement* pRoot, bool bResolvePoses)
{
    if (!pRoot)
        return nullptr;
    // Must happen before reading starts, since Type looks the tables up by name.
    RegisterDescriptorTables();
    PhysicsDescription* pDescription = new PhysicsDescription;
    {
        PhysDescReader kReader(*pDescription);
        kReader.IndexPhysicsDocument(*pRoot);
        const XmlElement* pLibrary = pRoot;
        // In a collada document the last physics library wins, as the loop does not stop at the
        // first. With none, the root itself is read and draws the warning.
        if (pRoot->m_strName == "collada")
            for (const XmlElement* pChild : pRoot->m_kChildren)
                if (pChild->m_strName.EqualsNoCase("library") && Attribute(*pChild, "type").EqualsNoCase("physics"))
                    pLibrary = pChild;
        kReader.ReadPhysicsLibrary(*pLibrary);
    }
    if (bResolvePoses)
        ResolveDescriptionPoses(*pDescription);
    return pDescription;
}

PhysicsDescription* LoadPhysicsDescription(const char* pszName)
{
    XmlElement* pRoot = XmlLoadFile(pszName);
    if (!pRoot)
        return nullptr;
    PhysicsDescription* pDescription = ReadPhysicsDescription(pRoot);
    // The tree can go now: the reader, whose index pointed into it, ended inside
    // ReadPhysicsDescription.
    delete pRoot;
    return pDescription;
}
