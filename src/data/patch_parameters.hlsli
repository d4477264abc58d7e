// What both patch shaders share: the signature's create-time buffers, the application's buffers, the buffers they
// write, and the constants of one execution. One thread expands one record of the argument buffer.
#include "compute.hlsli"

struct RunTimeParameters {
    uint g_UseCountBuffer;
    uint g_MaxCommandCount;
    uint g_RootTableBufferAddressLo;
    uint g_RootTableBufferAddressHi;
    uint g_RootTableBufferStride;
    uint g_OmitBBE;
    uint g_IRTLVS_ReadLength;
    uint g_IRTLHS_ReadLength;
    uint g_IRTLDS_ReadLength;
    uint g_IRTLGS_ReadLength;
    uint g_IRTLPS_ReadLength;
    uint g_IRTLBufferVSAddressLo;
    uint g_IRTLBufferVSAddressHi;
    uint g_IRTLBufferHSAddressLo;
    uint g_IRTLBufferHSAddressHi;
    uint g_IRTLBufferDSAddressLo;
    uint g_IRTLBufferDSAddressHi;
    uint g_IRTLBufferGSAddressLo;
    uint g_IRTLBufferGSAddressHi;
    uint g_IRTLBufferPSAddressLo;
    uint g_IRTLBufferPSAddressHi;
    uint g_PushRootViewVs_PatchIndex;
    uint g_PushRootViewHs_PatchIndex;
    uint g_PushRootViewDs_PatchIndex;
    uint g_PushRootViewGs_PatchIndex;
    uint g_PushRootViewPs_PatchIndex;
    uint g_PushRootViewVS_ReadLength;
    uint g_PushRootViewHS_ReadLength;
    uint g_PushRootViewDS_ReadLength;
    uint g_PushRootViewGS_ReadLength;
    uint g_PushRootViewPS_ReadLength;
    uint g_PushRootViewVS_ViewOffset;
    uint g_PushRootViewHS_ViewOffset;
    uint g_PushRootViewDS_ViewOffset;
    uint g_PushRootViewGS_ViewOffset;
    uint g_PushRootViewPS_ViewOffset;
    uint2 g_PushRootViewVS_Inherited;
    uint2 g_PushRootViewHS_Inherited;
    uint2 g_PushRootViewDS_Inherited;
    uint2 g_PushRootViewGS_Inherited;
    uint2 g_PushRootViewPS_Inherited;
    uint g_ConstantBuffer_1_VsReadLength;
    uint g_ConstantBuffer_1_HsReadLength;
    uint g_ConstantBuffer_1_DsReadLength;
    uint g_ConstantBuffer_1_GsReadLength;
    uint g_ConstantBuffer_1_PsReadLength;
    uint g_ConstantBuffer_2_3_VsReadLength;
    uint g_ConstantBuffer_2_3_HsReadLength;
    uint g_ConstantBuffer_2_3_DsReadLength;
    uint g_ConstantBuffer_2_3_GsReadLength;
    uint g_ConstantBuffer_2_3_PsReadLength;
    uint g_SendPushConstantsFtomBTP_Offset;
    uint g_PrePassEnableMask;
    uint g_WalkerIndirectDataLength;
    uint g_WalkerSIMD;
    uint g_WalkerRight;
    uint g_WalkerBottom;
    uint g_WalkerLocalIDMaximums;
    uint g_InterfaceDescDW0;
    uint g_InterfaceDescDW1;
    uint g_InterfaceDescDW2;
    uint g_InterfaceDescDW3;
    uint g_InterfaceDescDW4;
    uint g_InterfaceDescDW5;
    uint g_InterfaceDescDW6;
    uint g_InterfaceDescDW7;
    uint g_MeshShaderUseInlineData;
    uint g_MeshShaderUseIndirectData;
    uint g_MeshShaderRootTableAliasing;
    uint g_MeshViewInstanceCount;
    uint g_RaytracingUseInlineData;
    uint g_InlineDataDW2;
    uint g_InlineDataDW3;
    uint g_RaytracingDispatchScaleFactorX2D;
    uint g_RaytracingDispatchScaleFactorY2D;
    uint g_RaytracingDispatchScaleFactorX1D;
    uint g_RaytracingDispatchScaleFactorY1D;
    uint g_WalkerBottom_1D;
    uint g_InterfaceDescDW5_1D;
};

ByteAddressBuffer g_CommandBufferTemplate BINDING(t0);
ByteAddressBuffer g_CommandBufferPatch BINDING(t1);
ByteAddressBuffer g_RootTableBufferPatch BINDING(t2);
ByteAddressBuffer g_CreateTimeConstants BINDING(t3);
ByteAddressBuffer g_ArgumentBuffer BINDING(t4);
ByteAddressBuffer g_CountBuffer BINDING(t5);
ByteAddressBuffer g_InheritedRootTable BINDING(t6);
RWByteAddressBuffer g_CommandBuffer BINDING(u0);
RWByteAddressBuffer g_RootTableBuffer BINDING(u1);
ConstantBuffer<RunTimeParameters> g_Parameters BINDING(b0);

// The slots hold as many records as the execution may have, so a larger count in the buffer is cut down to that.
uint CommandCount()
{
    uint count = g_Parameters.g_MaxCommandCount;
    if (g_Parameters.g_UseCountBuffer != 0) {
        count = min(count, g_CountBuffer.Load(0));
    }
    return count;
}

// Copies the template into a record's slot.
void CopyTemplate(uint slot, uint length)
{
    for (uint offset = 0; offset < length; offset += 4) {
        g_CommandBuffer.Store(slot + offset, g_CommandBufferTemplate.Load(offset));
    }
}
