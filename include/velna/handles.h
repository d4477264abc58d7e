#pragma once

#include <cstddef>
#include <cstdint>

namespace NUVRA {

/// The start of the private memory that the runtime allocates for every driver object.
struct DriverHandleRecord {
    void* object;
    void* companion; ///< Used by the device's record only.
    void* reserved;
};
static_assert(sizeof(DriverHandleRecord) == 24);

/// The runtime's name for a driver object: the address of its private memory.
template <class Object>
struct Handle {
    DriverHandleRecord* record = nullptr;

    explicit operator bool() const { return record != nullptr; }
    friend bool operator==(Handle, Handle) = default;
};

using AdapterHandle = Handle<class Adapter>;
using DeviceHandle = Handle<class Device>;
using HeapHandle = Handle<class Heap>;
using ResourceHandle = Handle<class Resource>;
using DescriptorHeapHandle = Handle<class DescriptorHeap>;
using ShaderHandle = Handle<class Shader>;
using RootSignatureHandle = Handle<class RootSignature>;
using PipelineStateHandle = Handle<class PipelineState>;
using PipelineLibraryHandle = Handle<class PipelineLibrary>;
using StateObjectHandle = Handle<class StateObject>;
using CommandQueueHandle = Handle<class CommandQueue>;
using CommandListHandle = Handle<class CommandList>;
using CommandSignatureHandle = Handle<class CommandSignature>;

/// Protected sessions belong to the video companion; the driver never looks behind the handle.
using ProtectedSessionHandle = Handle<class ProtectedSession>;

/// The address of a descriptor's bytes.
using CpuDescriptorHandle = std::byte*;
/// In a shader-visible heap, the low 32 bits are the descriptor's offset in the heap's storage.
using GpuDescriptorHandle = uint64_t;

/// The runtime's names for its own objects. The driver only hands them back.
using RuntimeAdapterHandle = void*;
using RuntimeDeviceHandle = void*;
using RuntimeResourceHandle = void*;
using RuntimeCommandQueueHandle = void*;
using RuntimeCommandListHandle = void*;
using RuntimeTableHandle = void*;
using RuntimeStateObjectHandle = void*;

/// Names an allocation, a paging queue or a synchronisation object of the kernel driver; 0 is none.
using KernelHandle = uint32_t;

} // namespace NUVRA
