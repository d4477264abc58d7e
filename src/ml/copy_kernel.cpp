/*
 * Sets up and launches the kernel that copies a tensor's whole span, with one work group for every
 * 16 elements, the last of which may be partly used.
 */
#include "ml/copy_kernel.h"

#include "data/copy.cl.h"
#include "ml/define_list.h"
#include "ml/tensor.h"

namespace NUVRA {

constinit const KernelSource CopyKernelSource = BuiltInKernel<Embedded::CopyCl>("copy");

LaunchSize CopyGroups(uint32_t elements)
{
    // 100 elements take 7 groups.
    return GroupsCovering({elements}, {16});
}

PlannedKernel SetupCopyKernel(TensorDataType type, KernelForm form)
{
    return BinaryOrText(FindBinary(PrecompiledKernel::Copy, type, form), CopyKernelSource,
                        DefineList().DefineTypes({"INPUT0_TYPE", "OUTPUT_TYPE"}, type).Take());
}

void LaunchCopy(LaunchSink& sink, uint32_t kernel, const MetaCommandTensorDesc& tensor, uint64_t source,
                uint64_t destination, uint64_t offset)
{
    // The input offset is left out and so is 0: reading begins at the start of the source.
    const CopyScalars scalars{.size = Low32(SpanInElements(tensor)), .outputOffset = Low32(offset)};
    sink.Launch({kernel, {source, destination}, BytesOf(scalars), CopyGroups(scalars.size)});
}

} // namespace NUVRA
