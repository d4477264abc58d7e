// Resolves a range of occlusion queries. Each has a 16-byte slot with the pixel count at its begin and at its end;
// its result is the 64-bit difference.
#include "query_resolve.hlsli"

NUMTHREADS(32, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    const uint query = id.x;
    if (query >= g_Arguments.count) {
        return;
    }
    const uint4 slot = g_Slots.Load4(query * 16);
    const uint borrow = slot.z < slot.x ? 1 : 0;
    g_Results.Store2(query * 8, uint2(slot.z - slot.x, slot.w - slot.y - borrow));
}
