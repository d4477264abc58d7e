#pragma once

#include "ml/kernel_plan.h"

#include <velna/metacommand_descs.h>

// One step of an LSTM takes two kernels. The gate kernel writes the four gate values of every hidden unit to the
// temporary resource, and the element-wise kernel turns them into the new cell and hidden states.
//
// The tensors are: input [1, sequence, batch, width], weight and recurrence [1, direction, gate value, width], bias
// [1, 1, direction, 2 * gate value], and the states [sequence or 1, direction, batch, hidden unit].

namespace NUVRA {

/// The first step takes its previous state from the initial tensors, and the later ones take it from the outputs.
enum class LstmStep : uint8_t { Later, First };

/// The output through which the hidden state passes from step to step.
const MetaCommandTensorDesc& HiddenOutputOf(const LstmDesc& desc);

/// The temporary resource starts with this many gate values. Without a cell output, the cell state follows them.
uint64_t GateBufferElements(const LstmDesc& desc);

PlannedKernel PlanLstmGateKernel(const LstmDesc& desc, LstmStep step);
LaunchSize LstmGateGroups(const LstmDesc& desc);

struct LstmGateScalars {
    uint32_t inputElement;
    uint32_t hiddenElement;
    uint32_t direction;
};

PlannedKernel PlanLstmElementKernel(const LstmDesc& desc, LstmStep step, bool reverse);
LaunchSize LstmElementGroups(const LstmDesc& desc);

struct LstmElementScalars {
    uint32_t element;
    uint32_t direction;
};

} // namespace NUVRA
