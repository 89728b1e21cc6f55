// Many updates of a system with gravity, drag, a plane and a sphere and the
// position step must leave every particle with the very bits of a straight
// recomputation, particle by particle, of the same arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/NiMatrix3.h"
#include "engine/scene/particle/NiPSysColliderManager.h"
#include "engine/scene/particle/NiPSysDragModifier.h"
#include "engine/scene/particle/NiPSysGravityModifier.h"
#include "engine/scene/particle/NiPSysPlanarCollider.h"
#include "engine/scene/particle/NiPSysPositionModifier.h"
#include "engine/scene/particle/NiPSysSphericalCollider.h"
#include "tests/scene/PSysForceTestSupport.h"

namespace
{
// One row of the parameter table. Rows differ only in the kind of pull and in the drag; strength,
// percentage, plane and sphere are the shared constants below, read by both the scene and the
// recomputation.
struct PassCase
{
    // Also the source of the test's name, which keeps only letters and digits, so two rows must
    // differ in more than spaces or punctuation.
    const char* m_pcName;
    NiPSysGravityModifier::ForceType m_eForce;
    float m_fDecay;
    Point3 m_kDragAxis;   // in the anchor's space
    // Drag is full up to this distance from the anchor and fades linearly to nothing at
    // m_fRangeFalloff. With FLT_MAX no distance here exceeds it, so the fade is never computed.
    float m_fRange;
    float m_fRangeFalloff;
};

const PassCase s_akCases[] = {
    {"planar pull, drag along z everywhere", NiPSysGravityModifier::FORCE_PLANAR, 0.0f, Point3(0, 0, 1), FLT_MAX,
     FLT_MAX},
    {"spherical pull with decay, slanted drag fading from 3 to 8", NiPSysGravityModifier::FORCE_SPHERICAL, 0.1f,
     Point3(1, 1, 0), 3.0f, 8.0f},
    {"planar pull, drag along x fading from 0.5 to 40", NiPSysGravityModifier::FORCE_PLANAR, 0.0f,
     Point3(1, 0, 0), 0.5f, 40.0f},
};

constexpr float STRENGTH = 6.0f;
constexpr float PERCENTAGE = 0.02f;
constexpr float SPHERE_RADIUS = 2.0f;
constexpr float PLANE_BOUNCE = 0.9f;
constexpr float SPHERE_BOUNCE = 0.8f;
const Point3 ANCHOR(0.5f, -0.25f, 3.0f);
// The centre lies 0.66 from the plane (n . c = -0.3 + 0.96) and the radius is 2, so the plane cuts
// through the sphere and one step can meet both.
const Point3 SPHERE_CENTRE(0.0f, 0.5f, 1.2f);
const Point3 PLANE_X(1.0f, 0.0f, 0.0f);
// Unit length (0.64 + 0.36) and perpendicular to PLANE_X. InsideRectangle needs both, since it
// projects without dividing by the length.
const Point3 PLANE_Y(0.0f, 0.8f, 0.6f);
constexpr float PLANE_SIZE = 8.0f;

struct Particle
{
    Point3 p;
    Point3 v;
    // The time up to which p and v are valid. The forces act over the time since then.
    float fLast;
};

Point3 Unit(Point3 k)
{
    k.Unitize();
    return k;
}

// The terms below written out once more from the formulas, one particle at a
// time: the pull, the drag, the earliest of the two hits and its response,
// then the step over the time left.
class Recomputation
{
public:
    // How often each way through the chain was taken.
    struct Paths
    {
        uint32_t m_uiCrossings = 0, m_uiOnPlane = 0, m_uiEntries = 0, m_uiExits = 0;
        // Steps in which a plane hit was found and then replaced by an earlier sphere hit. They
        // count as an entry or exit too, but not as a crossing.
        uint32_t m_uiSphereBeforePlane = 0;
    };

    explicit Recomputation(const PassCase& k) : m_kCase(k)
    {
        const Matrix3 R = QuarterTurnZ();
        m_kGravityAxis = Unit(R * Point3(0, 0, -1));
        m_kDragAxis = Unit(R * k.m_kDragAxis);
        // The order of the cross product fixes the side the normal points to, here (0, -0.6, 0.8).
        m_kNormal = Unit(PLANE_X.Cross(PLANE_Y));
    }

    const Paths& GetPaths() const { return m_kPaths; }

    // Both forces change only the velocity, so Collide sees the position from the start of the
    // step with the velocity from its end. t0 is the time of the previous update, t that of the
    // current one.
    void Step(std::vector<Particle>& kParticles, float t0, float t)
    {
        for (Particle& k : kParticles)
        {
            Pull(k, t);
            Drag(k, t);
            const float fEnd = Collide(k, t0, t);
            // Without a hit this is t0, so a particle whose last update was -0.03 gets forces over
            // the longer time in the first step but moves only from t0 on. After a hit only the
            // rest of the step is walked, with the new velocity.
            k.fLast = fEnd;
            k.p += k.v * (t - k.fLast);
            k.fLast = t;
        }
    }

private:
    void Pull(Particle& k, float t) const
    {
        const float m = STRENGTH * 1.6f;
        const float dt = t - k.fLast;
        if (m_kCase.m_eForce == NiPSysGravityModifier::FORCE_PLANAR)
        {
            // Multiplied from left to right; grouping m * dt first could round differently and
            // break the match of the bits.
            k.v += m_kGravityAxis * m * dt;
            return;
        }
        Point3 r = ANCHOR - k.p;
        // Unitize both normalises r and returns its former length, which the decay needs. With a
        // decay of 0.1 and L = 10 the pull shrinks to exp(-1), about 0.37.
        const float L = r.Unitize();
        k.v += r * m * std::exp(-L * m_kCase.m_fDecay) * dt;
    }

    void Drag(Particle& k, float t) const
    {
        const Point3& a = m_kDragAxis;
        // Close to 1 but perhaps not exactly, as the axis was rounded when normalised, so the
        // division by it stays.
        const float q = a.Dot(a);
        const Point3 d = k.p - ANCHOR;
        const float fDist = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        float h = PERCENTAGE;
        if (fDist > m_kCase.m_fRange)
        {
            if (fDist >= m_kCase.m_fRangeFalloff)
                return;
            // With a range of 3 and a falloff of 8, a distance of 5.5 gives 0.02 * (1 - 2.5 / 5) =
            // 0.01.
            h = h * (1.0f - (fDist - m_kCase.m_fRange) / (m_kCase.m_fRangeFalloff - m_kCase.m_fRange));
        }
        const float fThirtieths = (t - k.fLast) / 0.0333333f;
        const float A = k.v.Dot(a);
        // The share of the axial velocity to remove: a 1/60 s step at 0.02 takes about 0.5 * 0.02
        // = 1%. Above 1 the subtraction would reverse the motion, so exactly the whole axial part
        // goes.
        if (fThirtieths * h > 1.0f)
            k.v = k.v - a * (A / q);
        else
            k.v = k.v - a * (fThirtieths * h * A / q);
    }

    bool InsideRectangle(const Point3& x) const
    {
        // Compares squares, so no root is needed: 4 * 4 = 16. A point exactly on the edge is
        // outside.
        const float fHalf = (PLANE_SIZE * 0.5f) * (PLANE_SIZE * 0.5f);
        return (PLANE_X * x.Dot(PLANE_X)).SqrLength() < fHalf && (PLANE_Y * x.Dot(PLANE_Y)).SqrLength() < fHalf;
    }

    // The collision time (t0 without a hit); the hit moves and turns k.
    float Collide(Particle& k, float t0, float t)
    {
        const Point3& n = m_kNormal;
        const Point3 p = k.p;
        const Point3 v = k.v;
        // The earliest hit so far. The plane is tried first and the sphere must then be strictly
        // earlier, so a tie stays with the plane.
        float fEnd = t;
        enum { NONE, PLANE, SPHERE } eHit = NONE;
        Point3 kPlaneHit, kSphereHit;
        float fPlaneTime = 0.0f;
        bool bOnPlane = false;

        const float g = n.Dot(p) - 0.0f;
        // Within 0.001 the particle counts as on the plane and hits at t0. Outside the rectangle
        // it gets no crossing test either, but the sphere is still tried.
        if (std::fabs(g) < 0.001f)
        {
            if (InsideRectangle(p))
            {
                fEnd = t0;
                fPlaneTime = t0;
                kPlaneHit = p;
                eHit = PLANE;
                bOnPlane = true;
            }
        }
        else
        {
            const float fSpan = fEnd - t0;
            const float m = n.Dot(v * fSpan);
            float e = g + m;
            // A step that ends this close to the plane is no crossing, because the product below
            // becomes zero.
            if (std::fabs(e) < 0.001f)
                e = 0.0f;
            if (g * e < 0.0f)
            {
                // Time from t0 to the plane: g = 0.3, m = -0.4 and a span of 0.016 give 0.012.
                const float u = -g * fSpan / m;
                Point3 H = p + v * u;
                if (g * (n.Dot(H) - 0.0f) < 0.0f)
                {
                    // Rounding has put the hit point on the far side. It is pushed back to the
                    // starting side by an amount scaled to its largest coordinate, about 0.000002
                    // for 4.
                    const float K = std::max({std::fabs(H.x), std::fabs(H.y), std::fabs(H.z)}) * 0x1p-21f;
                    H = g < 0.0f ? H - n * K : H + n * K;
                }
                if (InsideRectangle(H))
                {
                    fEnd = t0 + u;
                    fPlaneTime = t0 + u;
                    kPlaneHit = H;
                    eHit = PLANE;
                }
            }
        }
        if (!bOnPlane)
        {
            const float r2 = SPHERE_RADIUS * SPHERE_RADIUS;
            const Point3 w = p - SPHERE_CENTRE;
            const float h = w.SqrLength() - r2;
            const bool bInside = -h > 0.001f;
            const float cv = -w.Dot(v);
            const float b = v.SqrLength();
            // An outside particle must approach, an inside one need only move. Squared distances
            // within 0.001 of the surface match neither, and a zero speed would divide by zero
            // below.
            if ((bInside || (h > 0.001f && cv > 0.0f)) && b != 0.0f)
            {
                float s = cv / b;
                const float e = (p + v * s - SPHERE_CENTRE).SqrLength();
                if (bInside || e < r2)
                {
                    // s was the time of closest approach; half the chord's time is added for the
                    // exit or taken off for the entry. Starting 3 from the centre at speed 2
                    // straight towards it: 1.5 - 1 = 0.5.
                    s = bInside ? s + std::sqrt((r2 - e) / b) : s - std::sqrt((r2 - e) / b);
                    if (s < fEnd - t0)
                    {
                        fEnd = t0 + s;
                        kSphereHit = p + v * s;
                        // Must come before eHit is overwritten, as it asks whether a plane hit is
                        // being displaced.
                        m_kPaths.m_uiSphereBeforePlane += eHit == PLANE;
                        eHit = SPHERE;
                        (bInside ? m_kPaths.m_uiExits : m_kPaths.m_uiEntries)++;
                    }
                }
            }
        }
        if (eHit == PLANE)
        {
            (bOnPlane ? m_kPaths.m_uiOnPlane : m_kPaths.m_uiCrossings)++;
            const float vn = v.Dot(n);
            // A hit at the very end of the step only loses its normal part; others are mirrored
            // and damped. For v = (0, 0, -1), vn is -0.8 and the result (0, -0.96, 0.28) * 0.9.
            if (t == fPlaneTime && vn < 0.001f)
                k.v = v - n * vn;
            else
                k.v = (v - n * (2.0f * vn)) * PLANE_BOUNCE;
            k.p = kPlaneHit;
            return fEnd;
        }
        if (eHit == SPHERE)
        {
            // The hit lies on the surface, so dividing by the radius gives a unit normal. Its sign
            // cancels in the reflection, which therefore serves entries and exits alike.
            const Point3 kOut = (kSphereHit - SPHERE_CENTRE) / SPHERE_RADIUS;
            k.v = (v - kOut * (2.0f * v.Dot(kOut))) * SPHERE_BOUNCE;
            k.p = kSphereHit;
            return fEnd;
        }
        return t0;
    }

    PassCase m_kCase;
    Paths m_kPaths;
    Point3 m_kGravityAxis;
    Point3 m_kDragAxis;
    Point3 m_kNormal;
};

// Unlike ==, this tells 0 from -0 and accepts equal NaN patterns.
bool SameBits(const Point3& a, const Point3& b)
{
    return std::bit_cast<uint32_t>(a.x) == std::bit_cast<uint32_t>(b.x) &&
           std::bit_cast<uint32_t>(a.y) == std::bit_cast<uint32_t>(b.y) &&
           std::bit_cast<uint32_t>(a.z) == std::bit_cast<uint32_t>(b.z);
}

class PSysForcePassTest : public PSysTest, public ::testing::WithParamInterface<PassCase>
{
};
} // namespace

TEST_P(PSysForcePassTest, ManyUpdatesMatchTheRecomputationBitForBit)
{
    const PassCase& kCase = GetParam();
    constexpr uint16_t COUNT = 400;
    constexpr uint32_t UPDATES = 150;
    PSysForceScene s(COUNT);
    s.PlaceAnchor(ANCHOR, QuarterTurnZ());
    RefPtr<NiNode> spBall = new NiNode;
    spBall->SetTranslate(SPHERE_CENTRE);
    spBall->Update(0.0f);

    s.Attach(new NiPSysGravityModifier(s.m_spAnchor, Point3(0, 0, -1), kCase.m_fDecay, STRENGTH, kCase.m_eForce,
                                       0.0f, 1.0f));
    NiPSysDragModifier* pkDrag = new NiPSysDragModifier;
    pkDrag->SetOrder(4000);
    pkDrag->SetDragObj(s.m_spAnchor);
    pkDrag->SetDragAxis(kCase.m_kDragAxis);
    pkDrag->SetPercentage(PERCENTAGE);
    pkDrag->SetRange(kCase.m_fRange);
    pkDrag->SetRangeFalloff(kCase.m_fRangeFalloff);
    s.Attach(pkDrag);
    NiPSysColliderManager* pkManager = new NiPSysColliderManager;
    pkManager->SetOrder(5000);
    NiPSysPlanarCollider* pkPlane = new NiPSysPlanarCollider;
    pkPlane->SetXAxis(PLANE_X);
    pkPlane->SetYAxis(PLANE_Y);
    pkPlane->SetWidth(PLANE_SIZE);
    pkPlane->SetHeight(PLANE_SIZE);
    pkPlane->SetBounce(PLANE_BOUNCE);
    // Plane before sphere, the order in which Collide tries them.
    pkManager->AddCollider(pkPlane);
    pkManager->AddCollider(new NiPSysSphericalCollider(SPHERE_BOUNCE, false, false, nullptr, spBall, SPHERE_RADIUS));
    s.Attach(pkManager);
    s.Attach(new NiPSysPositionModifier("position"));

    // Some particles start inside the sphere, some outside the rectangle's
    // reach, some on the plane itself; last updates differ at the start.
    std::mt19937 kRandom(1234);
    // Scaled by hand because the standard fixes the output of mt19937 but not that of
    // uniform_real_distribution.
    const auto Uniform = [&](float a, float b) { return a + (b - a) * (float)kRandom() / 4294967296.0f; };
    s.StepTo(0.0f);
    std::vector<Particle> kExpected;
    for (uint16_t i = 0; i < COUNT; i++)
    {
        Point3 p(Uniform(-6, 6), Uniform(-6, 6), Uniform(0.2f, 7.0f));
        if (i % 25 == 0)
        {
            // On the plane: n . p = 0 with n = (0, -0.6, 0.8).
            const float y = Uniform(-2, 2);
            // With |y| up to 2 the point lies at most 2.5 along PLANE_Y and 3 along PLANE_X,
            // inside the half size of 4, so the first update finds it on the plane.
            p = Point3(Uniform(-3, 3), y, 0.75f * y);
        }
        const Point3 v(Uniform(-4, 4), Uniform(-4, 4), Uniform(-4, 4));
        const float fLast = -Uniform(0.0f, 0.05f);
        s.Add(p, v, fLast);
        kExpected.push_back({p, v, fLast});
    }

    Recomputation kReference(kCase);
    float t0 = 0.0f;
    for (uint32_t u = 1; u <= UPDATES; u++)
    {
        // Steps of uneven length.
        const float t = (float)u / 60.0f + (u % 7 == 0 ? 0.004f : 0.0f);
        s.m_spSystem->Simulate(t);
        kReference.Step(kExpected, t0, t);
        t0 = t;
    }
    // Fatal, since the loop below indexes COUNT particles.
    ASSERT_EQ(s.Data()->GetActiveVertexCount(), COUNT);
    for (uint16_t i = 0; i < COUNT; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(SameBits(s.Position(i), kExpected[i].p));
        EXPECT_TRUE(SameBits(s.Velocity(i), kExpected[i].v));
        EXPECT_EQ(s.Info(i).m_fLastUpdate, t0);
    }
    // The run takes every way through the chain.
    const Recomputation::Paths& kPaths = kReference.GetPaths();
    // The counts come from the recomputation alone; they speak for the system too because the
    // results agree.
    EXPECT_GT(kPaths.m_uiCrossings, 0u);
    EXPECT_GT(kPaths.m_uiOnPlane, 0u);
    EXPECT_GT(kPaths.m_uiEntries, 0u);
    EXPECT_GT(kPaths.m_uiExits, 0u);
    // Falling particles leave the sphere and reach the plane in one update.
    if (kCase.m_eForce == NiPSysGravityModifier::FORCE_PLANAR)
        EXPECT_GT(kPaths.m_uiSphereBeforePlane, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PSysForcePassTest, ::testing::ValuesIn(s_akCases),
                         [](const ::testing::TestParamInfo<PassCase>& k) {
                             std::string kName;
                             // Test names may not contain spaces or punctuation. The cast matters
                             // because isalnum is undefined for negative values.
                             for (const char* pc = k.param.m_pcName; *pc; pc++)
                                 if (std::isalnum((unsigned char)*pc))
                                     kName += *pc;
                             return kName;
                         });
