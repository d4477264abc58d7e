// The blend pass, one thread to a corner of the edge pattern. Each corner gets a short blend with its neighbours
// across its edges; a corner that starts a long, nearly straight edge also gets a ramp along the edge, whose
// positions the group shares out among all its threads. HIGH_RANGE 1 packs the colours of the floating-point formats.
#include "antialias.hlsli"

#ifndef HIGH_RANGE
#define HIGH_RANGE 0
#endif

Texture2DArray<float4> g_Image BINDING(t0);

static const uint SharedItems = 768;
groupshared uint gs_ItemCount;
groupshared uint2 gs_Items[768];

float3 ColorAt(int x, int y)
{
    const float4 c = g_Image[uint3(uint(x), uint(y), 0)];
    return float3(c.x, c.y, c.z);
}

// Puts a colour at the front of the list of the pixel's quad; a quad's first record puts the quad in the quad list.
void Push(int x, int y, float3 color, uint flag)
{
    uint index = 0;
    g_Counters.InterlockedAdd(CounterRecords, 1u, index);
    const uint head = (uint((y & 1) * 2 + (x & 1)) << 30) | flag | (index & RecordIndexMask);
    uint previous = 0;
    InterlockedExchange(g_Heads[uint2(uint(x >> 1), uint(y >> 1))], head, previous);
    g_Records[index] = uint2(previous, PackColor(color, HIGH_RANGE != 0));
    if (previous == EmptyList) {
        uint quad = 0;
        g_Counters.InterlockedAdd(CounterQuads, 1u, quad);
        g_Quads[quad] = QuadEntry(uint(x), uint(y));
    }
}

float Bit(uint mask, uint bit)
{
    return (mask & bit) != 0 ? 1.0f : 0.0f;
}

float RoundToEven(float value)
{
    const float low = floor(value);
    const float rest = value - low;
    if (rest != 0.5f) {
        return rest < 0.5f ? low : low + 1.0f;
    }
    return low - 2.0f * floor(low * 0.5f) == 0.0f ? low : low + 1.0f;
}

// An item names a pixel of a ramp by its corner and its place along the edge, and the partner whose colour it takes
// some of by a step at right angles to the edge.
void BlendItem(uint2 item)
{
    const int x = int(item.x >> 18);
    const int y = int(item.x & 0x3FFF);
    const bool horizontal = (item.y >> 31) != 0;
    const int across = ((item.y >> 30) & 1) != 0 ? 1 : -1;
    const int t = int((item.y >> 20) & 0x3FF) - 256;
    const int partner = int((item.y >> 10) & 0x3FF) - 256;
    const float coverage = float(item.y & 0x3FF) / 1023.0f;
    const int qx = horizontal ? x + t : x;
    const int qy = horizontal ? y : y - t;
    const int px = horizontal ? qx : qx + across * partner;
    const int py = horizontal ? qy + across * partner : qy;
    const float3 own = ColorAt(qx, qy);
    Push(qx, qy, own + coverage * (ColorAt(px, py) - own), RampRecord);
}

void BlendCorner(uint entry)
{
    const int x = int(entry >> 18);
    const int y = int(entry & 0x3FFF);
    const uint mask = MaskAt(x, y);
    const uint ln = MaskAt(x - 1, y);
    const uint rn = MaskAt(x + 1, y);
    const uint up = MaskAt(x, y - 1);
    const uint dn = MaskAt(x, y + 1);
    const float L = Bit(mask, EdgeLeft);
    const float T = Bit(mask, EdgeTop);
    const float R = Bit(mask, EdgeRight);
    const float B = Bit(mask, EdgeBottom);

    // The short blend across the pixel's own edges, weaker where the neighbourhood has many edges.
    const float k = L + T + R + B;
    const float n = Bit(ln, EdgeLeft) + Bit(ln, EdgeBottom) + Bit(ln, EdgeTop) + Bit(rn, EdgeRight) +
                    Bit(rn, EdgeBottom) + Bit(rn, EdgeTop) + Bit(dn, EdgeRight) + Bit(dn, EdgeBottom) +
                    Bit(dn, EdgeLeft) + Bit(up, EdgeRight) + Bit(up, EdgeLeft) + Bit(up, EdgeTop);
    float wR = R;
    float wB = B;
    float wL = L;
    float wT = T;
    if (k == 2.0f) {
        wR = R + 0.9f * ((1.0f - Bit(ln, EdgeBottom)) * B * Bit(up, EdgeRight) +
                         (1.0f - Bit(ln, EdgeTop)) * T * Bit(dn, EdgeRight));
        wB = B + 0.9f * ((1.0f - Bit(up, EdgeRight)) * R * Bit(ln, EdgeBottom) +
                         (1.0f - Bit(up, EdgeLeft)) * L * Bit(rn, EdgeBottom));
        wL = L + 0.9f * ((1.0f - Bit(rn, EdgeBottom)) * B * Bit(up, EdgeLeft) +
                         (1.0f - Bit(rn, EdgeTop)) * T * Bit(dn, EdgeLeft));
        wT = T + 0.9f * ((1.0f - Bit(dn, EdgeRight)) * R * Bit(ln, EdgeTop) +
                         (1.0f - Bit(dn, EdgeLeft)) * L * Bit(rn, EdgeTop));
    }
    const float scale = (k == 2.0f ? 0.0525f : 0.07f) * clamp(1.15f - 0.125f * n, 0.0f, 1.0f);
    wR = wR * scale;
    wB = wB * scale;
    wL = wL * scale;
    wT = wT * scale;
    const float3 own = ColorAt(x, y);
    const float3 blended = (1.0f - (wR + wB + wL + wT)) * own + wR * ColorAt(x + 1, y) + wB * ColorAt(x, y + 1) +
                           wL * ColorAt(x - 1, y) + wT * ColorAt(x, y - 1);
    Push(x, y, blended, 0);

    // Which way the edge runs from here, if it goes on at all.
    const uint r2 = MaskAt(x + 2, y);
    const uint u2 = MaskAt(x, y - 2);
    const float sA = R * B * Bit(rn, EdgeTop) *
                     (2.0f + Bit(r2, EdgeTop) + Bit(ln, EdgeBottom) - T - Bit(rn, EdgeBottom) -
                      0.7f * (L + Bit(rn, EdgeRight) + Bit(r2, EdgeBottom) + Bit(ln, EdgeTop)));
    const float sB = R * T * Bit(rn, EdgeBottom) *
                     (2.0f + Bit(r2, EdgeBottom) + Bit(ln, EdgeTop) - B - Bit(rn, EdgeTop) -
                      0.7f * (L + Bit(rn, EdgeRight) + Bit(r2, EdgeTop) + Bit(ln, EdgeBottom)));
    const float sC = T * R * Bit(up, EdgeLeft) *
                     (2.0f + Bit(u2, EdgeLeft) + Bit(dn, EdgeRight) - L - Bit(up, EdgeRight) -
                      0.7f * (B + Bit(up, EdgeTop) + Bit(u2, EdgeRight) + Bit(dn, EdgeLeft)));
    const float sD = L * T * Bit(up, EdgeRight) *
                     (2.0f + Bit(u2, EdgeRight) + Bit(dn, EdgeLeft) - R - Bit(up, EdgeLeft) -
                      0.7f * (B + Bit(up, EdgeTop) + Bit(u2, EdgeLeft) + Bit(dn, EdgeRight)));
    const float h = max(sA, sB);
    const float v = max(sC, sD);
    const bool horizontal = !(h < v);
    const bool direction = horizontal ? sB < sA : sD < sC;
    const float score = horizontal ? h : v;
    if (score <= 0.0f) {
        return;
    }

    // How far the edge runs to each side.
    const int start = int(RoundToEven(min(4.0f - score, 3.0f)));
    const int sx = horizontal ? 1 : 0;
    const int sy = horizontal ? 0 : -1;
    uint backBit = horizontal ? EdgeTop : EdgeLeft;
    uint foreBit = horizontal ? EdgeBottom : EdgeRight;
    if (direction) {
        const uint swapped = backBit;
        backBit = foreBit;
        foreBit = swapped;
    }
    int dNeg = 1;
    int dPos = 1;
    bool backActive = true;
    bool foreActive = true;
    for (uint guard = 0; guard < 256; ++guard) {
        if (backActive) {
            if ((MaskAt(x - sx * dNeg, y - sy * dNeg) & backBit) != 0) {
                dNeg = dNeg + 1;
            } else {
                backActive = false;
            }
        }
        if (foreActive) {
            if ((MaskAt(x + sx * (dPos + 1), y + sy * (dPos + 1)) & foreBit) != 0) {
                dPos = dPos + 1;
            } else {
                foreActive = false;
            }
        }
        if (!backActive && !foreActive) {
            break;
        }
        if (float(max(dNeg, dPos)) >= min(1.2f * float(min(dNeg, dPos)) - 0.2f, 86.0f)) {
            break;
        }
    }

    // The ramp: coverage falls from one end of the run to the other.
    const int a = dNeg - start;
    const int b = dPos - start;
    const int length = a + b;
    if (length < 5) {
        return;
    }
    const float pa = float(a % 2);
    const float pb = float(b % 2);
    const float strength = clamp(0.11f * float(length - start), 0.0f, 1.0f);
    const int ha = (a + 1) >> 1;
    const int hb = (b + 1) >> 1;
    const float inv = 1.0f / (float(ha + hb) - 0.22f * pa - 0.22f * pb);
    const float offset = inv * (0.5f - 0.22f * pa - float(1 - ha));
    const uint count = uint(ha + hb);
    uint first = 0;
    InterlockedAdd(gs_ItemCount, count, first);
    for (uint j = 0; j < count; ++j) {
        const int t = 1 - ha + int(j);
        const float along = inv * float(t) + offset;
        const float coverage = clamp(strength * (t <= 0 ? along : 1.0f - along), 0.0f, 1.0f);
        const uint partner = t <= 0 ? 257u : 255u;
        const uint2 item = uint2(entry & ~0x3C000u, (horizontal ? 0x80000000u : 0u) | (direction ? 0x40000000u : 0u) |
                                                        (uint(t + 256) << 20) | (partner << 10) |
                                                        uint(coverage * 1023.0f + 0.5f));
        // What no longer fits in the group's share is blended here and now.
        if (first + j < SharedItems) {
            gs_Items[first + j] = item;
        } else {
            BlendItem(item);
        }
    }
}

NUMTHREADS(128, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID), uint3 group SEMANTIC(SV_GroupID),
          uint3 local SEMANTIC(SV_GroupThreadID))
{
    if (local.x == 0) {
        gs_ItemCount = 0;
    }
    GroupMemoryBarrierWithGroupSync();
    if (id.x < g_Counters.Load(CounterItems)) {
        BlendCorner(g_Corners[id.x]);
    }
    GroupMemoryBarrierWithGroupSync();
    const uint stored = min(gs_ItemCount, SharedItems);
    for (uint i = local.x; i < stored; i += 128) {
        BlendItem(gs_Items[i]);
    }
}
