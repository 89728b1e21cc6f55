// Physics environments: placed copies of rigid bodies and joints, each
// environment one model of the description.
#include "Src/Common/Physics/PhysDescMath.h"
#include "Src/Common/Physics/PhysDescReader.h"

namespace
{
// Instance names count on for the whole run, across documents.
int32_t s_iBodyInstances = 0;
int32_t s_iJointInstances = 0;

// A reference's id without its leading '#', reported when it has none.
PhysDescString ReferenceId(const PhysDescString& strValue, const char* pszWarning)
{
    // A missing '#' only logs a warning; the id is then used as it stands, so "#box" and "box"
    // both look up "box".
    if (!strValue.StartsWith("#"))
        PhysDescLog(pszWarning, strValue.GetText());
    return strValue.StripLeading("#");
}
} // namespace

// Gives the number the next copied body will carry in its name. Bodies read in place, without a
// url, do not raise it.
int32_t PhysDescBodyInstanceCount()
{
    return s_iBodyInstances;
}

int32_t PhysDescJointInstanceCount()
{
    return s_iJointInstances;
}

// Walks node, then instance, then rigidbody or joint elements, and ignores other names at each
// level. Document order matters: a joint finds its bodies through m_kBodies, so the bodies it
// names must have been read before it.
PhysDescModel* PhysDescReader::ReadPhysicsEnvironment(const XmlElement& kElement)
{
    PhysDescModel* pModel = new PhysDescModel;
    pModel->m_strName = PhysDescNameFromId(kElement, "__model", PhysDescModelNameCounter());
    for (const XmlElement* pChild : kElement.m_kChildren)
    {
        if (pChild->m_strName == "gravity")
        {
            // Gravity goes to the scene of the whole description, not to this model, so a later
            // environment that gives its own value overwrites this one.
            ReadParamValue(*pChild, &m_kDescription.m_kScene.m_kGravity.x, 3, "float3");
            continue;
        }
        if (!(pChild->m_strName == "node"))
            continue;
        for (const XmlElement* pInstance : pChild->m_kChildren)
        {
            if (!(pInstance->m_strName == "instance"))
                continue;
            for (const XmlElement* pItem : pInstance->m_kChildren)
            {
                if (pItem->m_strName == "rigidbody")
                {
                    // A null result means the item was left out and already logged, so the model's
                    // lists never receive a null entry here.
                    if (PhysDescRigidBody* pBody = ReadRigidBodyInstance(*pItem))
                        pModel->m_kBodies.Add(pBody);
                }
                else if (pItem->m_strName == "joint")
                {
                    if (PhysDescJoint* pJoint = ReadJointInstance(*pItem))
                        pModel->m_kJoints.Add(pJoint);
                }
            }
        }
    }
    return pModel;
}

// Produces one placed body. With a url it copies the referenced body and then lays the instance's
// own values over the copy: first the target node's pose, then the velocities. Without a url the
// element itself is read as the body. The source is never changed, so one body can be instanced
// many times.
PhysDescRigidBody* PhysDescReader::ReadRigidBodyInstance(const XmlElement& kElement)
{
    PhysDescRigidBody* pBody = nullptr;
    if (const PhysDescString* pUrl = kElement.FindAttribute("url"))
    {
        const PhysDescString strId =
            ReferenceId(*pUrl, "Warn: intra file rigidbody references must begin with '#' in %s\n");
        PhysDescRigidBody* pSource = nullptr;
        // Bodies already read come first; the element is searched for and read only when the map
        // has no entry. The map also holds instances stored under their own id further down, so a
        // url can name an earlier instance and copy it.
        if (PhysDescRigidBody* const* ppBody = m_kBodies.Find(strId.GetText()))
            pSource = *ppBody;
        else if (const XmlElement* pTarget = FindReferenced(strId.GetText()))
        {
            // The scope object needs a name: an unnamed temporary would end at the semicolon,
            // before ReadRigidBody runs.
            ReferenceScope kScope(m_kResolving, pTarget);
            pSource = ReadRigidBody(*pTarget);
        }
        // Covers both an id that matches nothing and a referenced element that could not be read.
        if (!pSource)
        {
            PhysDescLog("ERROR: unable to find rigidbody %s\n", pUrl->GetText());
            return nullptr;
        }
        // All fields and the same shape records.
        pBody = m_kDescription.Own(new PhysDescRigidBody(*pSource));
        // With the source name "box" and the counter at 4, the copy becomes "box_instance4" and
        // the counter moves to 5.
        pBody->m_strName.Format("%s%s%d", pSource->m_strName.GetText(), "_instance", s_iBodyInstances++);
    }
    else
        pBody = ReadRigidBody(kElement);

    // The pose of the target node replaces both position and orientation. A target that is not in
    // m_kNodePoses is passed over silently and the body keeps the pose it already had.
    if (const PhysDescString* pTarget = kElement.FindAttribute("target"))
    {
        const PhysDescString strId =
            ReferenceId(*pTarget, "Warn: intra file target references must begin with '#' in %s\n");
        if (const PhysDescNodePose* pPose = m_kNodePoses.Find(strId.GetText()))
        {
            pBody->m_kPosition = pPose->m_kTranslation;
            pBody->m_kOrientation = PhysDescQuatFromRows(pPose->m_afRotation);
        }
    }
    // Storing the placed body under the instance's id is what lets ReadAttachment join to this
    // copy instead of its source. An instance without an id cannot be reached that way.
    if (const PhysDescString* pId = kElement.FindAttribute("id"))
        m_kBodies.Set(pId->GetText(), pBody);
    // Runs after the copy so that velocities given on the instance win over those of the source;
    // velocities not given keep the copied values.
    for (const XmlElement* pChild : kElement.m_kChildren)
    {
        if (pChild->m_strName == "linearvelocity")
            ReadParamValue(*pChild, &pBody->m_kLinearVelocity.x, 3, "float3");
        else if (pChild->m_strName == "angularvelocity")
            ReadParamValue(*pChild, &pBody->m_kAngularVelocity.x, 3, "float3");
    }
    return pBody;
}

// Works like ReadRigidBodyInstance, with one further condition: a joint needs at least one body.
// The copy starts with the source's bodies and placements, and each placement element on the
// instance replaces one end.
PhysDescJoint* PhysDescReader::ReadJointInstance(const XmlElement& kElement)
{
    PhysDescJoint* pJoint = nullptr;
    if (const PhysDescString* pUrl = kElement.FindAttribute("url"))
    {
        const PhysDescString strId =
            ReferenceId(*pUrl, "Warn: intra file joint references must begin with '#' in %s\n");
        PhysDescJoint* pSource = nullptr;
        if (PhysDescJoint* const* ppJoint = m_kJoints.Find(strId.GetText()))
            pSource = *ppJoint;
        else if (const XmlElement* pTarget = FindReferenced(strId.GetText()))
        {
            ReferenceScope kScope(m_kResolving, pTarget);
            pSource = ReadJoint(*pTarget);
        }
        if (!pSource)
        {
            PhysDescLog("ERROR: unable to find joint %s\n", pUrl->GetText());
            return nullptr;
        }
        // The copy is handed to m_kDescription before it is checked, and its number is used up
        // even if the joint is rejected below. Gaps in the instance numbers are therefore normal.
        pJoint = m_kDescription.Own(new PhysDescJoint(*pSource));
        pJoint->m_strName.Format("%s%s%d", pSource->m_strName.GetText(), "_instance", s_iJointInstances++);
    }
    else if (!(pJoint = ReadJoint(kElement)))
        return nullptr;
    for (const XmlElement* pChild : kElement.m_kChildren)
    {
        if (pChild->m_strName == "parentplacement")
            ReadAttachment(*pChild, *pJoint, true);
        else if (pChild->m_strName == "childplacement")
            ReadAttachment(*pChild, *pJoint, false);
    }
    // One missing body is accepted; only a joint with neither end is dropped. The test has to
    // follow the placement loop, which can set or clear either end.
    if (!pJoint->m_pParentBody && !pJoint->m_pChildBody)
    {
        PhysDescLog("ERROR: joint %s left out: its bodies are missing\n", pJoint->m_strName.GetText());
        return nullptr;
    }
    // Reached only by accepted joints, so a later url cannot find a rejected one under this id.
    if (const PhysDescString* pId = kElement.FindAttribute("id"))
        m_kJoints.Set(pId->GetText(), pJoint);
    return pJoint;
}

// Fills one end of the joint, body and placement together. The body is only looked up, never read
// on demand. If the reference is absent or unknown, that end is set to null, even when the copied
// joint had a body there.
void PhysDescReader::ReadAttachment(const XmlElement& kElement, PhysDescJoint& kJoint, bool bParent)
{
    PhysDescRigidBody* pBody = nullptr;
    if (const PhysDescString* pRef = kElement.FindAttribute("body"))
    {
        const PhysDescString strId =
            ReferenceId(*pRef, "Warn: intra file attachment body references must begin with '#' in %s\n");
        if (PhysDescRigidBody* const* ppBody = m_kBodies.Find(strId.GetText()))
            pBody = *ppBody;
    }
    PhysDescPlacement kPlacement;
    // Transform children are applied one after another to the same orientation and position, so
    // their order in the document counts.
    for (const XmlElement* pChild : kElement.m_kChildren)
        ApplyTransformElement(*pChild, kPlacement.m_kOrientation, kPlacement.m_kPosition);
    // The frame's axes are stored beside the quaternion and must agree with it, so they are
    // derived after the last transform. Each axis is one row of the matrix: an identity
    // orientation gives X = (1, 0, 0), Y = (0, 1, 0) and Z = (0, 0, 1).
    float afRows[9];
    PhysDescQuatToRows(kPlacement.m_kOrientation, afRows);
    kPlacement.m_kX = Point3(afRows[0], afRows[1], afRows[2]);
    kPlacement.m_kY = Point3(afRows[3], afRows[4], afRows[5]);
    kPlacement.m_kZ = Point3(afRows[6], afRows[7], afRows[8]);
    kPlacement.m_strFrame = bParent ? "parent" : "child";
    kPlacement.m_bSpecified = true;
    (bParent ? kJoint.m_pParentBody : kJoint.m_pChildBody) = pBody;
    (bParent ? kJoint.m_kParentPlacement : kJoint.m_kChildPlacement) = kPlacement;
}
