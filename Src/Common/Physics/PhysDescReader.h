#pragma once
// The readers of one physics description document: the document index, the
// tables of records read so far (keyed by id) and the node poses. They live
// for one load only, so references never reach across documents.
#include "Src/Common/Physics/PhysDescStringMap.h"
#include "Src/Common/Physics/PhysicsDescription.h"
#include "Src/Common/Physics/XmlElement.h"

// A scene node's pose: rotation row by row and translation.
struct PhysDescNodePose
{
    float m_afRotation[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    Point3 m_kTranslation;
};

// "translate" adds its three values to the position (not rotated); "rotate"
// (axis, degrees) turns the orientation in its own frame. False for any
// other element.
bool ApplyTransformElement(const XmlElement& kElement, PhysDescQuat& kOrientation, Point3& kPosition);

class PhysDescReader
{
public:
    explicit PhysDescReader(PhysicsDescription& kDescription) : m_kDescription(kDescription) {}

    void IndexPhysicsDocument(XmlElement& kRoot);
    void ReadPhysicsLibrary(const XmlElement& kLibrary);

    PhysDescGeometry* ReadGeometry(const XmlElement& kElement);
    PhysDescMaterial* ReadMaterial(const XmlElement& kElement);
    PhysDescShape* ReadShape(const XmlElement& kElement);
    PhysDescRigidBody* ReadRigidBody(const XmlElement& kElement);
    // Null when a named body is missing or the joint has no body.
    PhysDescJoint* ReadJoint(const XmlElement& kElement);
    void ReadPlacement(const XmlElement& kElement, PhysDescPlacement& kPlacement);
    PhysDescModel* ReadPhysicsModel(const XmlElement& kElement);
    void ReadExtraText(const XmlElement& kElement);
    // Stores at most iCapacity floats; true when a value was stored.
    bool ReadParamValue(const XmlElement& kElement, float* pfDestination, int iCapacity, const char* pszFormat);

    // Environments and their instances.
    PhysDescModel* ReadPhysicsEnvironment(const XmlElement& kElement);
    PhysDescRigidBody* ReadRigidBodyInstance(const XmlElement& kElement);
    PhysDescJoint* ReadJointInstance(const XmlElement& kElement);
    void ReadAttachment(const XmlElement& kElement, PhysDescJoint& kJoint, bool bParent);

private:
    PhysDescGeometry* ReadMeshGeometry(const XmlElement& kMesh);
    // A reference's element in the document index, unless it is being read
    // already (a reference cycle) or references nest too deeply.
    const XmlElement* FindReferenced(const char* pszId) const;
    // Marks an element as being read through a reference while it is.
    struct ReferenceScope
    {
        ReferenceScope(PhysDescArray<const XmlElement*>& kList, const XmlElement* pElement) : m_kList(kList)
        {
            m_kList.Add(pElement);
        }
        ~ReferenceScope() { m_kList.PopBack(); }
        PhysDescArray<const XmlElement*>& m_kList;
    };

    PhysicsDescription& m_kDescription;
    PhysDescStringMap<XmlElement*> m_kDocument{31};
    PhysDescStringMap<PhysDescGeometry*> m_kGeometries{31};
    PhysDescStringMap<PhysDescMaterial*> m_kMaterials{31};   // never filled
    PhysDescStringMap<PhysDescShape*> m_kShapes{31};
    PhysDescStringMap<PhysDescRigidBody*> m_kBodies{31};
    PhysDescStringMap<PhysDescJoint*> m_kJoints{31};
    PhysDescStringMap<PhysDescNodePose> m_kNodePoses{31};
    PhysDescArray<const XmlElement*> m_kResolving;   // referenced elements being read
};

// The "__model" counter, shared by models and environments.
int32_t& PhysDescModelNameCounter();
// A name from the element's "id" attribute, else the prefix and the counter.
PhysDescString PhysDescNameFromId(const XmlElement& kElement, const char* pszPrefix, int32_t& iCounter);
// The joint's bodies: converted to the physics axes when neither is part of
// a biped skeleton ("Bip" in the name).
void ConvertJointAxes(PhysDescJoint& kJoint);
