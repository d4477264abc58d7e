/*
 * Builds command signatures from a byte stride and a list of argument descriptions, with helpers
 * that each fill in one description. A caller gathers the helpers' results in a vector, in the
 * order the signature is to have them, and MakeCommandSignature has Device::Create size, create
 * and own the driver's object.
 */
#include "sim/runtime/command_signature.h"

#include "base/bytes.h"

namespace NUVRA::sim {

CommandSignature MakeCommandSignature(const Device& device, uint32_t byteStride,
                                      const std::vector<IndirectArgumentDesc>& arguments,
                                      RootSignatureHandle rootSignature)
{
    // The block borrows the vector's storage instead of copying it, so the vector must stay
    // unchanged until Create returns.
    const CreateCommandSignatureArgs args{byteStride, Low32(arguments.size()), arguments.data(), 0, rootSignature};
    return device.Create<NUVRA::CommandSignature, DeviceSlot::CalcPrivateCommandSignatureSize,
                         DeviceSlot::CreateCommandSignature, DeviceSlot::DestroyCommandSignature>(args);
}

IndirectArgumentDesc RootConstantsArgument(uint32_t parameter, uint32_t count, uint32_t destination)
{
    IndirectArgumentDesc argument{.type = IndirectArgumentType::Constant};
    // The driver's order is parameter, destination, count, while this function takes the count
    // before the destination.
    argument.constant = {parameter, destination, count};
    return argument;
}

IndirectArgumentDesc RootViewArgument(IndirectArgumentType type, uint32_t parameter)
{
    IndirectArgumentDesc argument{.type = type};
    argument.rootViewParameterIndex = parameter;
    return argument;
}

IndirectArgumentDesc VertexBufferArgument(uint32_t slot)
{
    IndirectArgumentDesc argument{.type = IndirectArgumentType::VertexBufferView};
    argument.vertexBufferSlot = slot;
    return argument;
}

} // namespace NUVRA::sim
