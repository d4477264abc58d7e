// Clears one element of a view to the four clear constants for each thread, one group to an element. The variants
// differ in the view: CLEAR_VIEW is its type, CLEAR_VALUE the constants' type (float4 or uint4), and CLEAR_SHAPE how
// the thread's id names the element: 0 for a raw buffer, whose element is a dword; 1 by x; 2 by x and the slice in
// z; 3 by x and y; 4 by x, y and z.
#include "compute.hlsli"

#ifndef CLEAR_VIEW
#define CLEAR_VIEW RWTexture2D<float4>
#define CLEAR_ELEMENT float4
#define CLEAR_VALUE float4
#define CLEAR_SHAPE 3
#endif

struct ClearConstants {
    CLEAR_VALUE value;
};

CLEAR_VIEW g_View BINDING(u0);
ConstantBuffer<ClearConstants> g_Clear BINDING(b0);

NUMTHREADS(1, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    const CLEAR_VALUE value = g_Clear.value;
#if CLEAR_SHAPE == 0
    g_View.Store(id.x * 4, value.x);
#elif CLEAR_SHAPE == 1
    g_View[id.x] = (CLEAR_ELEMENT)value;
#elif CLEAR_SHAPE == 2
    g_View[uint2(id.x, id.z)] = (CLEAR_ELEMENT)value;
#elif CLEAR_SHAPE == 3
    g_View[uint2(id.x, id.y)] = (CLEAR_ELEMENT)value;
#else
    g_View[id] = (CLEAR_ELEMENT)value;
#endif
}
