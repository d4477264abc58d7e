// The edge pass. A group covers 14 x 14 quads of 2 x 2 pixels; the threads on its border only load the differences
// that the inner ones need of their neighbours. A boundary between two pixels is an edge when its luminance step is
// large against the steps across the boundaries at right angles to it at both pixels.
#include "antialias.hlsli"

Texture2DArray<float4> g_Image BINDING(t0);

// For each thread, the steps across the right and the bottom boundary of its pixels (0, 0), (1, 0), (0, 1), (1, 1).
groupshared float4 gs_Right[256];
groupshared float4 gs_Bottom[256];

float Luminance(int x, int y)
{
    const float4 c = g_Image[uint3(uint(x), uint(y), 0)];
    return dot(float3(sqrt(c.x), sqrt(c.y), sqrt(c.z)), float3(0.299f, 0.587f, 0.114f));
}

float Pick(float4 steps, uint corner)
{
    return corner == 0 ? steps.x : corner == 1 ? steps.y : corner == 2 ? steps.z : steps.w;
}

// Pixels are counted from the top left pixel of the group's first thread.
float RightStep(int x, int y)
{
    return Pick(gs_Right[uint(y >> 1) * 16 + uint(x >> 1)], uint((y & 1) * 2 + (x & 1)));
}

float BottomStep(int x, int y)
{
    return Pick(gs_Bottom[uint(y >> 1) * 16 + uint(x >> 1)], uint((y & 1) * 2 + (x & 1)));
}

bool IsEdge(float step, float across)
{
    return step - 0.15f * across > 0.07f;
}

// The edge bits of one pixel.
uint MaskOf(int x, int y)
{
    const float right = RightStep(x, y);
    const float bottom = BottomStep(x, y);
    const float left = RightStep(x - 1, y);
    const float top = BottomStep(x, y - 1);
    uint mask = 0;
    if (IsEdge(right, max(max(bottom, top), max(BottomStep(x + 1, y), BottomStep(x + 1, y - 1))))) {
        mask |= EdgeRight;
    }
    if (IsEdge(bottom, max(max(right, left), max(RightStep(x, y + 1), RightStep(x - 1, y + 1))))) {
        mask |= EdgeBottom;
    }
    if (IsEdge(left, max(max(bottom, top), max(BottomStep(x - 1, y), BottomStep(x - 1, y - 1))))) {
        mask |= EdgeLeft;
    }
    if (IsEdge(top, max(max(right, left), max(RightStep(x, y - 1), RightStep(x - 1, y - 1))))) {
        mask |= EdgeTop;
    }
    return mask;
}

bool IsCorner(uint mask)
{
    const uint turned = ((mask << 1) | (mask >> 3)) & 15;
    return (mask & turned) != 0;
}

NUMTHREADS(16, 16, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID), uint3 group SEMANTIC(SV_GroupID),
          uint3 local SEMANTIC(SV_GroupThreadID))
{
    const int x0 = int(2 * (14 * group.x + local.x)) - 2;
    const int y0 = int(2 * (14 * group.y + local.y)) - 2;
    const uint thread = local.y * 16 + local.x;

    float l[8];
    l[0] = Luminance(x0, y0);
    l[1] = Luminance(x0 + 1, y0);
    l[2] = Luminance(x0 + 2, y0);
    l[3] = Luminance(x0, y0 + 1);
    l[4] = Luminance(x0 + 1, y0 + 1);
    l[5] = Luminance(x0 + 2, y0 + 1);
    l[6] = Luminance(x0, y0 + 2);
    l[7] = Luminance(x0 + 1, y0 + 2);
    const float4 right = float4(abs(l[1] - l[0]), abs(l[2] - l[1]), abs(l[4] - l[3]), abs(l[5] - l[4]));
    const float4 bottom = float4(abs(l[3] - l[0]), abs(l[4] - l[1]), abs(l[6] - l[3]), abs(l[7] - l[4]));
    gs_Right[thread] = right;
    gs_Bottom[thread] = bottom;
    GroupMemoryBarrierWithGroupSync();

    if (local.x == 0 || local.y == 0 || local.x == 15 || local.y == 15) {
        return;
    }
    const int lx = int(2 * local.x);
    const int ly = int(2 * local.y);
    const float sum = right.x + right.y + right.z + right.w + bottom.x + bottom.y + bottom.z + bottom.w +
                      BottomStep(lx, ly - 1) + BottomStep(lx + 1, ly - 1) + RightStep(lx - 1, ly) +
                      RightStep(lx - 1, ly + 1);
    const uint2 pair0 = uint2(uint(x0 >> 1), uint(y0));
    const uint2 pair1 = uint2(uint(x0 >> 1), uint(y0 + 1));
    if (sum == 0.0f) {
        g_Masks[pair0] = 0u;
        g_Masks[pair1] = 0u;
        return;
    }
    g_Heads[uint2(uint(x0 >> 1), uint(y0 >> 1))] = EmptyList;

    uint masks[4];
    for (uint corner = 0; corner < 4; ++corner) {
        const int dx = int(corner & 1);
        const int dy = int(corner >> 1);
        masks[corner] = MaskOf(lx + dx, ly + dy);
        if (IsCorner(masks[corner])) {
            uint index = 0;
            g_Counters.InterlockedAdd(CounterCorners, 1u, index);
            g_Corners[index] = CornerEntry(uint(x0 + dx), uint(y0 + dy));
        }
    }
    g_Masks[pair0] = masks[0] | (masks[1] << 4);
    g_Masks[pair1] = masks[2] | (masks[3] << 4);
}
