// Writes the arguments of the next indirect launch from what the pass before it counted. Launched as 2 x 1 groups,
// it sizes the blend pass by the corners; launched as 1 x 2 groups, it sizes the resolve pass by the quads and then
// empties the counts for the next run.
#include "antialias.hlsli"

NUMTHREADS(1, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    if (id.x == 1) {
        uint capacity = 0;
        uint stride = 0;
        g_Corners.GetDimensions(capacity, stride);
        const uint n = min(g_Counters.Load(CounterCorners), capacity);
        g_Counters.Store4(0, uint4((n + 127) >> 7, 1, 1, n));
    } else if (id.y == 1) {
        uint capacity = 0;
        uint stride = 0;
        g_Quads.GetDimensions(capacity, stride);
        const uint n = min(g_Counters.Load(CounterQuads), capacity);
        g_Counters.Store4(0, uint4(1, (n + 31) >> 5, 1, n));
        g_Counters.Store(CounterCorners, 0u);
        g_Counters.Store(CounterQuads, 0u);
        g_Counters.Store(CounterRecords, 0u);
    }
}
