/*
 * Fills the constants that a patch program reads for one execution. The mesh and ray forms start
 * from the common values and then set the entries of their own, and entries that nobody sets stay
 * 0.
 */
#include "commands/patch_parameters.h"

#include "base/align.h"
#include "base/bytes.h"
#include "hw/record.h"

namespace NUVRA {

PatchParameters CommonPatchParameters(uint32_t maxCount, bool countBuffer, uint64_t rootTables)
{
    using namespace PatchParameter;
    PatchParameters parameters{};
    parameters[UseCountBuffer] = countBuffer;
    parameters[MaxCommandCount] = maxCount;
    parameters[RootTableAddressLow] = Low32(rootTables);
    // Only the upper half is taken from the canonical form, since sign extension changes no bit of
    // the low dword.
    parameters[RootTableAddressHigh] = High32(CanonicalAddress(rootTables));
    parameters[OmitBatchEnd] = 1;
    return parameters;
}

PatchParameters MeshPatchParameters(uint32_t maxCount, bool countBuffer, uint64_t rootTables,
                                    uint32_t perCommandDataSize, uint32_t inlineData)
{
    constexpr uint32_t DataAlignment = 64;
    PatchParameters parameters = CommonPatchParameters(maxCount, countBuffer, rootTables);
    // Rounds up to whole 64-byte steps: 20 bytes give a stride of 64, 65 give 128, and 0 stays 0.
    parameters[PatchParameter::RootTableStride] = AlignUp(perCommandDataSize, DataAlignment);
    parameters[PatchParameter::MeshUsesInlineData] = inlineData;
    parameters[PatchParameter::MeshUsesIndirectData] = perCommandDataSize != 0;
    return parameters;
}

PatchParameters RayPatchParameters(uint32_t maxCount, bool countBuffer)
{
    // The root table address is 0, which stands for no per-record data.
    PatchParameters parameters = CommonPatchParameters(maxCount, countBuffer, 0);
    parameters[PatchParameter::RaysUseInlineData] = 1;
    return parameters;
}

} // namespace NUVRA
