#pragma once

#include <velna/ddi_tables.h>
#include <velna/metacommand.h>

namespace NUVRA {

using MetaCommandHandle = Handle<class MetaCommand>;
using RuntimeMetaCommandHandle = void*;

namespace DeviceSlot {

using EnumerateMetaCommands =
    DeviceCoreSlot<99, HRESULT(DeviceHandle, uint32_t* count, MetaCommandDescription*), Since(Interface::C0032)>;
using EnumerateMetaCommandParameters =
    DeviceCoreSlot<100,
                   HRESULT(DeviceHandle, Guid, MetaCommandStage, uint32_t* count, MetaCommandParameterDescription*),
                   Since(Interface::C0032)>;
using CalcPrivateMetaCommandSize =
    DeviceCoreSlot<101, size_t(DeviceHandle, Guid, uint32_t nodeMask, const void* desc, size_t descSize),
                   Since(Interface::C0032)>;
using CreateMetaCommand = DeviceCoreSlot<102,
                                         HRESULT(DeviceHandle, Guid, uint32_t nodeMask, const void* desc,
                                                 size_t descSize, MetaCommandHandle, RuntimeMetaCommandHandle),
                                         Since(Interface::C0032)>;
using DestroyMetaCommand = DeviceCoreSlot<103, void(DeviceHandle, MetaCommandHandle), Since(Interface::C0032)>;
using GetMetaCommandRequiredParameterInfo =
    DeviceCoreSlot<104, void(MetaCommandHandle, MetaCommandStage, uint32_t index, uint64_t* size),
                   Since(Interface::C0032)>;

} // namespace DeviceSlot

namespace ListSlot {

using RecordMetaCommand = void(CommandListHandle, MetaCommandHandle, const void* parameters, size_t parametersSize);
using InitializeMetaCommand = Slot<58, RecordMetaCommand>;
using ExecuteMetaCommand = Slot<59, RecordMetaCommand>;

} // namespace ListSlot
} // namespace NUVRA
