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

// What a record's constant-buffer commands point one stage at: its root table, its driver constants and its first
// promoted view, as buffers 1, 2 and 3.
struct StageParameters {
    uint driverConstantsLo;
    uint driverConstantsHi;
    uint viewPair;
    uint viewReadLength;
    uint viewOffset;
    uint2 inheritedView;
    uint rootTableReadLength;
    uint otherReadLengths;
};

StageParameters ParametersOf(uint stage)
{
    StageParameters p;
    if (stage == 0) {
        p.driverConstantsLo = g_Parameters.g_IRTLBufferVSAddressLo;
        p.driverConstantsHi = g_Parameters.g_IRTLBufferVSAddressHi;
        p.viewPair = g_Parameters.g_PushRootViewVs_PatchIndex;
        p.viewReadLength = g_Parameters.g_PushRootViewVS_ReadLength;
        p.viewOffset = g_Parameters.g_PushRootViewVS_ViewOffset;
        p.inheritedView = g_Parameters.g_PushRootViewVS_Inherited;
        p.rootTableReadLength = g_Parameters.g_ConstantBuffer_1_VsReadLength;
        p.otherReadLengths = g_Parameters.g_ConstantBuffer_2_3_VsReadLength;
    } else if (stage == 1) {
        p.driverConstantsLo = g_Parameters.g_IRTLBufferHSAddressLo;
        p.driverConstantsHi = g_Parameters.g_IRTLBufferHSAddressHi;
        p.viewPair = g_Parameters.g_PushRootViewHs_PatchIndex;
        p.viewReadLength = g_Parameters.g_PushRootViewHS_ReadLength;
        p.viewOffset = g_Parameters.g_PushRootViewHS_ViewOffset;
        p.inheritedView = g_Parameters.g_PushRootViewHS_Inherited;
        p.rootTableReadLength = g_Parameters.g_ConstantBuffer_1_HsReadLength;
        p.otherReadLengths = g_Parameters.g_ConstantBuffer_2_3_HsReadLength;
    } else if (stage == 2) {
        p.driverConstantsLo = g_Parameters.g_IRTLBufferDSAddressLo;
        p.driverConstantsHi = g_Parameters.g_IRTLBufferDSAddressHi;
        p.viewPair = g_Parameters.g_PushRootViewDs_PatchIndex;
        p.viewReadLength = g_Parameters.g_PushRootViewDS_ReadLength;
        p.viewOffset = g_Parameters.g_PushRootViewDS_ViewOffset;
        p.inheritedView = g_Parameters.g_PushRootViewDS_Inherited;
        p.rootTableReadLength = g_Parameters.g_ConstantBuffer_1_DsReadLength;
        p.otherReadLengths = g_Parameters.g_ConstantBuffer_2_3_DsReadLength;
    } else if (stage == 3) {
        p.driverConstantsLo = g_Parameters.g_IRTLBufferGSAddressLo;
        p.driverConstantsHi = g_Parameters.g_IRTLBufferGSAddressHi;
        p.viewPair = g_Parameters.g_PushRootViewGs_PatchIndex;
        p.viewReadLength = g_Parameters.g_PushRootViewGS_ReadLength;
        p.viewOffset = g_Parameters.g_PushRootViewGS_ViewOffset;
        p.inheritedView = g_Parameters.g_PushRootViewGS_Inherited;
        p.rootTableReadLength = g_Parameters.g_ConstantBuffer_1_GsReadLength;
        p.otherReadLengths = g_Parameters.g_ConstantBuffer_2_3_GsReadLength;
    } else {
        p.driverConstantsLo = g_Parameters.g_IRTLBufferPSAddressLo;
        p.driverConstantsHi = g_Parameters.g_IRTLBufferPSAddressHi;
        p.viewPair = g_Parameters.g_PushRootViewPs_PatchIndex;
        p.viewReadLength = g_Parameters.g_PushRootViewPS_ReadLength;
        p.viewOffset = g_Parameters.g_PushRootViewPS_ViewOffset;
        p.inheritedView = g_Parameters.g_PushRootViewPS_Inherited;
        p.rootTableReadLength = g_Parameters.g_ConstantBuffer_1_PsReadLength;
        p.otherReadLengths = g_Parameters.g_ConstantBuffer_2_3_PsReadLength;
    }
    return p;
}

// The pair that the driver names for a view is that of the address's low half; the high half's follows it.
static const uint InheritedView = 0xFFFFFFFE;

void PointStage(uint slot, uint stage, uint source, uint2 rootTable)
{
    const uint firstAddress = g_CreateTimeConstants.Load((6 + stage) * 4);
    if (firstAddress == 0) {
        return;
    }
    const StageParameters p = ParametersOf(stage);
    g_CommandBuffer.Store(slot + firstAddress, rootTable.x & 0xFFFFFFE0);
    g_CommandBuffer.Store(slot + firstAddress + 4, rootTable.y & 0xFFFF);
    const uint secondAddress = g_CreateTimeConstants.Load((11 + stage) * 4);
    g_CommandBuffer.Store(slot + secondAddress, p.driverConstantsLo & 0xFFFFFFE0);
    g_CommandBuffer.Store(slot + secondAddress + 4, p.driverConstantsHi & 0xFFFF);

    uint otherReadLengths = p.otherReadLengths;
    if (p.viewReadLength != 0) {
        uint2 view = p.inheritedView;
        if (p.viewPair != InheritedView) {
            const uint2 low = g_RootTableBufferPatch.Load2(p.viewPair * 8);
            const uint2 high = g_RootTableBufferPatch.Load2(p.viewPair * 8 + 8);
            view = uint2(g_ArgumentBuffer.Load(source + low.y), g_ArgumentBuffer.Load(source + high.y));
        }
        if (view.x == 0 && view.y == 0) {
            otherReadLengths = otherReadLengths & 0xFFFF;
        }
        const uint address = view.x + p.viewOffset;
        const uint carry = address < view.x ? 1 : 0;
        const uint thirdAddress = g_CreateTimeConstants.Load((16 + stage) * 4);
        g_CommandBuffer.Store(slot + thirdAddress, address & 0xFFFFFFE0);
        g_CommandBuffer.Store(slot + thirdAddress + 4, (view.y + carry) & 0xFFFF);
    }
    g_CommandBuffer.Store(slot + g_CreateTimeConstants.Load((21 + stage) * 4), p.rootTableReadLength);
    g_CommandBuffer.Store(slot + g_CreateTimeConstants.Load((26 + stage) * 4), otherReadLengths);
}

// A record's root table starts as the list's root arguments, and takes the record's own in their places.
uint2 WriteRootTable(uint record, uint source)
{
    const uint size = g_CreateTimeConstants.Load(12);
    const uint table = record * size;
    for (uint offset = 0; offset < size; offset += 4) {
        g_RootTableBuffer.Store(table + offset, g_InheritedRootTable.Load(offset));
    }
    const uint pairCount = g_CreateTimeConstants.Load(140);
    for (uint pair = 0; pair < pairCount; ++pair) {
        const uint2 where = g_RootTableBufferPatch.Load2(pair * 8);
        g_RootTableBuffer.Store(table + where.x, g_ArgumentBuffer.Load(source + where.y));
    }
    const uint low = g_Parameters.g_RootTableBufferAddressLo + table;
    const uint carry = low < table ? 1 : 0;
    return uint2(low, g_Parameters.g_RootTableBufferAddressHi + carry);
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
    if (g_CreateTimeConstants.Load(20) != 0) {
        const uint2 rootTable = WriteRootTable(record, source);
        for (uint stage = 0; stage < 5; ++stage) {
            PointStage(slot, stage, source, rootTable);
        }
    }
}
