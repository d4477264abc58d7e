// Copies one element from the source view to the destination view for each thread. The variants differ in the views:
// COPY_ELEMENT is the type of an element (uint, uint2 or uint4), COPY_SHAPE how the thread's id names it: 1 for a 1D
// array, by x and the slice in y; 2 for a 2D array, by x, y and the slice in z; 3 for a volume, by x, y and z; 4 for a
// buffer laid out as rows, by x and y. With COPY_OFFSETS the id is moved by the destination point and the source
// corner of the region, else the region starts at the origin of both. COPY_GROUP_WIDTH threads make a group.
#include "compute.hlsli"

#ifndef COPY_SHAPE
#define COPY_ELEMENT uint
#define COPY_SHAPE 2
#define COPY_OFFSETS 1
#define COPY_GROUP_WIDTH 1
#endif

#if COPY_SHAPE == 1
#define COPY_VIEW RWTexture1DArray<COPY_ELEMENT>
#elif COPY_SHAPE == 2
#define COPY_VIEW RWTexture2DArray<COPY_ELEMENT>
#elif COPY_SHAPE == 3
#define COPY_VIEW RWTexture3D<COPY_ELEMENT>
#else
#define COPY_VIEW RWTexture2D<COPY_ELEMENT>
#endif

// Six constants back to back: the destination point, then the source corner.
struct CopyTextureRegionOffsets {
    uint destinationX;
    uint destinationY;
    uint destinationZ;
    uint sourceX;
    uint sourceY;
    uint sourceZ;
};

COPY_VIEW g_Source BINDING(u0);
COPY_VIEW g_Destination BINDING(u1);
#if COPY_OFFSETS
ConstantBuffer<CopyTextureRegionOffsets> g_Offsets BINDING(b0);
#endif

NUMTHREADS(COPY_GROUP_WIDTH, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
#if COPY_OFFSETS
    const uint3 from = id + uint3(g_Offsets.sourceX, g_Offsets.sourceY, g_Offsets.sourceZ);
    const uint3 to = id + uint3(g_Offsets.destinationX, g_Offsets.destinationY, g_Offsets.destinationZ);
#else
    const uint3 from = id;
    const uint3 to = id;
#endif
#if COPY_SHAPE == 1 || COPY_SHAPE == 4
    const COPY_ELEMENT value = g_Source[uint2(from.x, from.y)];
    g_Destination[uint2(to.x, to.y)] = value;
#else
    const COPY_ELEMENT value = g_Source[from];
    g_Destination[to] = value;
#endif
}
