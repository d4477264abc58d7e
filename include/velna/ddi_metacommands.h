#pragma once

#include <velna/ddi_tables.h>
#include <velna/metacommand.h>

namespace NUVRA::DeviceSlot {

using EnumerateMetaCommands =
    DeviceCoreSlot<99, HRESULT(DeviceHandle, uint32_t* count, MetaCommandDescription*), Since(Interface::C0032)>;
using EnumerateMetaCommandParameters =
    DeviceCoreSlot<100,
                   HRESULT(DeviceHandle, Guid, MetaCommandStage, uint32_t* count, MetaCommandParameterDescription*),
                   Since(Interface::C0032)>;
using CalcPrivateMetaCommandSize =
    DeviceCoreSlot<101, size_t(DeviceHandle, Guid, uint32_t nodeMask, const void* desc, size_t descSize),
                   Since(Interface::C0032)>;

} // namespace NUVRA::DeviceSlot
