// Instanced particles. A batch geometry holds the template mesh repeated
// once per instance; the last texture set of each copy holds its number
// (copy, 0). The copy reads its instance's record from the per-instance
// arrays the batch carries, four floats each:
//   vParticleData  position x, y, z and size
//   vColorData     r, g, b, a
//   qRotationData  rotation quaternion x, y, z, w
// A copy past the batch's instance count is never drawn: the draw takes only
// the first "vert_tri_count" vertices and triangles.

#define MAX_INSTANCES 50

float4x4 mViewProj;
float4 vParticleData[MAX_INSTANCES];
float4 vColorData[MAX_INSTANCES];
float4 qRotationData[MAX_INSTANCES];

struct InstancingIn
{
    float4 pos : POSITION;
    float2 copy : TEXCOORD0;
};

struct InstancingOut
{
    float4 pos : POSITION;
    float4 col : COLOR0;
};

// v turned by the unit quaternion q.
float3 RotateByQuaternion(float4 q, float3 v)
{
    float3 t = 2.0 * cross(q.xyz, v);
    return v + q.w * t + cross(q.xyz, t);
}

InstancingOut InstancingVS(InstancingIn i)
{
    InstancingOut o;
    int k = (int)(i.copy.x + 0.5);
    float4 p = vParticleData[k];
    float3 world = RotateByQuaternion(qRotationData[k], i.pos.xyz * p.w) + p.xyz;
    o.pos = mul(float4(world, 1.0), mViewProj);
    o.col = vColorData[k];
    return o;
}

float4 InstancingPS(InstancingOut i) : COLOR0
{
    return i.col;
}

technique ParticleInstancing
{
    pass P0
    {
        VertexShader = compile vs_2_0 InstancingVS();
        PixelShader = compile ps_2_0 InstancingPS();
    }
}
