/*
 * Builds one text from a whole description by walking it in a fixed order: scene, materials,
 * geometries, models with their bodies and joints, then extras. A small writer collects everything
 * in a single string through formatting helpers, so the result follows from the order of the
 * calls. Records that are linked appear by name, except a shape's geometry, which is written out
 * in full below the shape. Pointers to actors, SDK materials and cooked meshes are left out, so
 * two descriptions with equal written values give equal texts.
 */
#include "Src/Common/Physics/PhysicsDescriptionDump.h"

#include <cmath>

#include "Src/Common/Physics/PhysicsDescription.h"

namespace
{
class DumpWriter
{
public:
    void Text(const char* pszText) { m_strOut.Append(pszText); }
    void Number(float f)
    {
        // Catches negative zero as well, which would otherwise print with a minus sign. For
        // example -0.000004 becomes 0, while 0.00002 stays as it is.
        if (std::fabs(f) < 1e-5f)
            f = 0.0f;
        PhysDescString strNumber;
        strNumber.Format("%g", static_cast<double>(f));
        m_strOut.Append(strNumber);
    }
    void Int(int32_t i) { m_strOut.Append(PhysDescString::FromInt(i)); }
    void Named(const char* pszLabel, float f)
    {
        Text(" ");
        Text(pszLabel);
        Text(" ");
        Number(f);
    }
    // Reads n floats in a row from pf. An empty label drops the label and its space, so the point
    // (1, 0, 2) comes out as " (1 0 2)".
    void Vector(const char* pszLabel, const float* pf, int n)
    {
        Text(" ");
        if (*pszLabel)
        {
            Text(pszLabel);
            Text(" ");
        }
        Text("(");
        for (int i = 0; i < n; i++)
        {
            if (i)
                Text(" ");
            Number(pf[i]);
        }
        Text(")");
    }
    // Relies on x, y and z lying next to each other in Point3; Quat does the same with x, y, z, w,
    // so an identity prints as (0 0 0 1).
    void Point(const char* pszLabel, const Point3& p) { Vector(pszLabel, &p.x, 3); }
    void Quat(const char* pszLabel, const PhysDescQuat& q) { Vector(pszLabel, &q.x, 4); }
    // A null or empty name gives "-", which keeps the column present for a shape without material
    // or a joint without a body.
    void Name(const PhysDescString* pName) { Text(pName && !pName->IsEmpty() ? pName->GetText() : "-"); }

    // The word written comes from m_strType but the fields from m_eKind, so the two must agree;
    // ReadGeometry and ReadMeshGeometry set them together. Writes the line end itself, after
    // whatever prefix the caller has put down.
    void Geometry(const PhysDescGeometry& g)
    {
        const PhysDescString strType = g.m_strType.Lower();
        Text(strType.GetText());
        Text(" ");
        Name(&g.m_strId);
        switch (g.m_eKind)
        {
        case PhysDescGeometryKind::Box:
            Point("size", g.m_kBoxSize);
            break;
        case PhysDescGeometryKind::Sphere:
            Named("radius", g.m_fSphereRadius);
            break;
        case PhysDescGeometryKind::Plane:
            Point("normal", g.m_kPlaneNormal);
            Named("d", g.m_fPlaneD);
            break;
        case PhysDescGeometryKind::Capsule:
            Named("radius", g.m_fCapsuleRadius);
            Named("height", g.m_fCapsuleHeight);
            Point("p0", g.m_kCapsuleP0);
            Point("p1", g.m_kCapsuleP1);
            break;
        case PhysDescGeometryKind::Convex:
            Points("vertices", g.m_kVertices);
            Ints("indices", g.m_kIndices, 1);
            Ints("faces", g.m_kFaces, 1);
            break;
        case PhysDescGeometryKind::TriMesh:
            Points("vertices", g.m_kVertices);
            Ints("triangles", g.m_kTriangles, 3);
            break;
        }
        Text("\n");
    }
    // The count is in points, not floats: point i starts at float 3 * i. Two points give "
    // vertices 2 (0 0 0) (1 0 0)".
    void Points(const char* pszLabel, const PhysDescValueArray& kArray)
    {
        Text(" ");
        Text(pszLabel);
        Text(" ");
        Int(kArray.m_iCount);
        for (int32_t i = 0; i < kArray.m_iCount; i++)
            Vector("", kArray.As<float>() + 3 * i, 3);
    }
    // The count is in records of iPerRecord integers. With 1 the output is " indices 3 0 1 2";
    // with 3, one triangle is " triangles 1 (0 1 2)" and three integers are read for it.
    void Ints(const char* pszLabel, const PhysDescValueArray& kArray, int iPerRecord)
    {
        Text(" ");
        Text(pszLabel);
        Text(" ");
        Int(kArray.m_iCount);
        for (int32_t i = 0; i < kArray.m_iCount; i++)
        {
            Text(iPerRecord > 1 ? " (" : " ");
            for (int j = 0; j < iPerRecord; j++)
            {
                if (j)
                    Text(" ");
                Int(kArray.As<int32_t>()[iPerRecord * i + j]);
            }
            if (iPerRecord > 1)
                Text(")");
        }
    }
    // After the pose passes a derived side also shows specified 1, because DerivePlacement copies
    // the flag from the side it starts from.
    void Placement(const char* pszSide, const PhysDescPlacement& p)
    {
        Text("  ");
        Text(pszSide);
        Text(" \"");
        Text(p.m_strFrame.GetText());
        Text("\" specified ");
        Int(p.m_bSpecified ? 1 : 0);
        Point("position", p.m_kPosition);
        Quat("orientation", p.m_kOrientation);
        Point("x", p.m_kX);
        Point("y", p.m_kY);
        Point("z", p.m_kZ);
        Text("\n");
    }
    void Body(const PhysDescRigidBody& b)
    {
        Text(" body ");
        Name(&b.m_strName);
        Text(" dynamic ");
        Int(b.m_iDynamic);
        Named("mass", b.m_fMass);
        Named("density", b.m_fDensity);
        Point("position", b.m_kPosition);
        Quat("orientation", b.m_kOrientation);
        Point("com", b.m_kCom);
        Vector("inertia", b.m_afInertia, 9);
        Point("velocity", b.m_kLinearVelocity);
        Point("angular", b.m_kAngularVelocity);
        Text("\n");
        for (const PhysDescShape* pShape : b.m_kShapes)
        {
            Text("  shape ");
            Name(&pShape->m_strId);
            Point("position", pShape->m_kPosition);
            Quat("orientation", pShape->m_kOrientation);
            Named("mass", pShape->m_fMass);
            Named("density", pShape->m_fDensity);
            Text(" material ");
            Name(pShape->m_pMaterial ? &pShape->m_pMaterial->m_strId : nullptr);
            // Only the number of nested shapes is written, not their content. It is 0 after
            // FlattenShapes, which moves them up into the body's own list.
            Text(" subshapes ");
            Int(pShape->m_kSubShapes.GetCount());
            Text("\n   ");
            if (pShape->m_pGeometry)
                Geometry(*pShape->m_pGeometry);
            else
                Text("no geometry\n");
        }
    }
    // A static body prints as "-" once the poses are resolved, because ResolveJointPlacements has
    // cleared its pointer by then.
    void Joint(const PhysDescJoint& j)
    {
        Text(" joint ");
        Name(&j.m_strName);
        Text(" parent ");
        Name(j.m_pParentBody ? &j.m_pParentBody->m_strName : nullptr);
        Text(" child ");
        Name(j.m_pChildBody ? &j.m_pChildBody->m_strName : nullptr);
        Point("min", j.m_kRotLimitMin);
        Point("max", j.m_kRotLimitMax);
        Text(" interpenetrate ");
        Int(j.m_iInterpenetrate);
        Text("\n");
        Placement("parent", j.m_kParentPlacement);
        Placement("child", j.m_kChildPlacement);
    }

    PhysDescString m_strOut;
};
} // namespace

PhysDescString DumpPhysicsDescription(const PhysicsDescription& kDescription)
{
    DumpWriter w;
    const PhysDescScene& s = kDescription.m_kScene;
    w.Text("scene");
    w.Point("gravity", s.m_kGravity);
    w.Point("eye", s.m_kEye);
    w.Point("lookat", s.m_kLookAt);
    w.Point("up", s.m_kUp);
    w.Text("\n");
    for (const PhysDescMaterial* pMaterial : kDescription.m_kMaterials)
    {
        w.Text("material ");
        w.Name(&pMaterial->m_strId);
        w.Named("restitution", pMaterial->m_fRestitution);
        w.Named("static", pMaterial->m_fStaticFriction);
        // The second, unlabelled number is the anisotropic twin of the friction before it.
        w.Text(" ");
        w.Number(pMaterial->m_fStaticFrictionV);
        w.Named("dynamic", pMaterial->m_fDynamicFriction);
        w.Text(" ");
        w.Number(pMaterial->m_fDynamicFrictionV);
        w.Text(" index ");
        w.Int(pMaterial->m_iIndex);
        w.Text("\n");
    }
    for (const PhysDescGeometry* pGeometry : kDescription.m_kGeometries)
    {
        w.Text("geometry ");
        w.Geometry(*pGeometry);
    }
    for (const PhysDescModel* pModel : kDescription.m_kModels)
    {
        w.Text("model ");
        w.Name(&pModel->m_strName);
        w.Text("\n");
        for (const PhysDescRigidBody* pBody : pModel->m_kBodies)
            w.Body(*pBody);
        for (const PhysDescJoint* pJoint : pModel->m_kJoints)
            w.Joint(*pJoint);
    }
    // An extra may span several lines, since ReadExtraText puts blank lines between its parts; the
    // closing quote marks its end.
    for (const PhysDescString& strExtra : kDescription.m_kExtras)
    {
        w.Text("extra \"");
        w.Text(strExtra.GetText());
        w.Text("\"\n");
    }
    return w.m_strOut;
}
