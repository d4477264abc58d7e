// Resolves a range of timestamp queries: each 8-byte slot is copied as it is.
#include "query_resolve.hlsli"

NUMTHREADS(32, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    const uint query = id.x;
    if (query < g_Arguments.count) {
        g_Results.Store2(query * 8, g_Slots.Load2(query * 8));
    }
}
