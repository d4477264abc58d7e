#pragma once

#include "hw/stage_commands.h"

namespace NUVRA {

/// A value for each of the vertex, hull, domain and geometry stages, by `GraphicsStage`.
template <class T>
using PerOutputStage = std::array<T, 4>;

/// Divides the on-chip storage among the stages that write vertices. Entry sizes are in units of 64 bytes; a stage
/// with size 0 is absent, which the vertex stage never is. The alternative partition gives only the vertex stage a
/// region, behind the ordinary storage.
PerOutputStage<StageOutputSpaceCommand>
PartitionStageOutputBuffer(uint32_t storageKilobytes, PerOutputStage<uint32_t> entrySizes, bool alternative);

} // namespace NUVRA
