// Expands dispatch records. Each record gets a launch of its own and a copy of the list's indirect data, with the
// record's root arguments put in place, which the launch names by its offset from the indirect-object base.
#include "patch_parameters.hlsli"

NUMTHREADS(16, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    const uint record = id.x;
    if (record >= CommandCount()) {
        return;
    }
    const uint length = g_CreateTimeConstants.Load(0);
    const uint pairCount = g_CreateTimeConstants.Load(8);
    const uint stride = g_CreateTimeConstants.Load(12);
    const uint rootPairCount = g_CreateTimeConstants.Load(16);
    const uint slot = record * length;
    const uint source = record * stride;
    const uint table = record * g_Parameters.g_RootTableBufferStride;

    CopyTemplate(slot, length);
    for (uint pair = 0; pair < pairCount; ++pair) {
        const uint2 where = g_CommandBufferPatch.Load2(pair * 8);
        g_CommandBuffer.Store(slot + where.x, g_ArgumentBuffer.Load(source + where.y));
    }

    for (uint offset = 0; offset < g_Parameters.g_RootTableBufferStride; offset += 4) {
        g_RootTableBuffer.Store(table + offset, g_InheritedRootTable.Load(offset));
    }
    for (uint rootPair = 0; rootPair < rootPairCount; ++rootPair) {
        const uint2 where = g_RootTableBufferPatch.Load2(rootPair * 8);
        g_RootTableBuffer.Store(table + where.x, g_ArgumentBuffer.Load(source + where.y));
    }

    // The places of the launch's own fields, as the create-time record gives them.
    const uint dataLength = g_CreateTimeConstants.Load(28);
    g_CommandBuffer.Store(slot + g_CreateTimeConstants.Load(24), g_Parameters.g_RootTableBufferAddressLo + table);
    g_CommandBuffer.Store(slot + dataLength,
                          (g_CommandBufferTemplate.Load(dataLength) & 0xFFFE0000) | g_Parameters.g_WalkerIndirectDataLength);
    g_CommandBuffer.Store(slot + g_CreateTimeConstants.Load(32), g_Parameters.g_WalkerSIMD);
    g_CommandBuffer.Store(slot + g_CreateTimeConstants.Load(36), g_Parameters.g_WalkerRight);
    g_CommandBuffer.Store(slot + g_CreateTimeConstants.Load(40), g_Parameters.g_WalkerBottom);
}
