// Expands draw records. A record's commands are the template with the record's dwords put in place; a dword whose
// template value is not zero is a vertex buffer's first, which takes the stride in its low twelve bits.
#include "patch_parameters.hlsli"

// The index formats by their DXGI numbers, as the size code of the index buffer's command.
uint IndexSizeCode(uint format)
{
    if (format == 42) {
        return 2;
    }
    return format == 57 ? 1 : 0;
}

NUMTHREADS(16, 1, 1)
void main(uint3 id SEMANTIC(SV_DispatchThreadID))
{
    const uint record = id.x;
    if (record >= CommandCount()) {
        return;
    }
    const uint length = g_CreateTimeConstants.Load(0);
    const uint pairCount = g_CreateTimeConstants.Load(8);
    const uint stride = g_CreateTimeConstants.Load(16);
    const uint slot = record * length;
    const uint source = record * stride;

    CopyTemplate(slot, length);
    for (uint pair = 0; pair < pairCount; ++pair) {
        const uint2 where = g_CommandBufferPatch.Load2(pair * 8);
        const uint value = g_ArgumentBuffer.Load(source + where.y);
        const uint fixedBits = g_CommandBufferTemplate.Load(where.x);
        if (fixedBits != 0) {
            g_CommandBuffer.Store(slot + where.x, (fixedBits & 0xFFFFF000) | (value & 0xFFF));
        } else {
            g_CommandBuffer.Store(slot + where.x, value);
        }
    }
    if (g_CreateTimeConstants.Load(128) != 0) {
        const uint formatAt = g_CreateTimeConstants.Load(132);
        const uint command = g_CreateTimeConstants.Load(136);
        const uint format = g_ArgumentBuffer.Load(source + formatAt);
        const uint fixedBits = g_CommandBufferTemplate.Load(command) & 0xFFFFFCFF;
        g_CommandBuffer.Store(slot + command, fixedBits | (IndexSizeCode(format) << 8));
    }
}
