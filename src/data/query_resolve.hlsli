// What the two query-resolve shaders share: a thread for each query of the range, the slots of the range from its
// first, and a result record of 8 bytes for each query.
#include "compute.hlsli"

struct ResolveArguments {
    uint count;
};

ByteAddressBuffer g_Slots BINDING(t0);
RWByteAddressBuffer g_Results BINDING(u0);
ConstantBuffer<ResolveArguments> g_Arguments BINDING(b0);
