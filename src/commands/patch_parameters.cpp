#include "commands/patch_parameters.h"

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
    parameters[RootTableAddressHigh] = High32(CanonicalAddress(rootTables));
    parameters[OmitBatchEnd] = 1;
    return parameters;
}

} // namespace NUVRA
