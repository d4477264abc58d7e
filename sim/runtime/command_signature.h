/*
 * Declares the maker of command signatures and the helpers that describe their arguments.
 */
#pragma once

#include "sim/runtime/device.h"

#include <velna/ddi_signatures.h>

#include <vector>

namespace NUVRA::sim {

using CommandSignature = Object<NUVRA::CommandSignature>;

// The deleter of the returned object keeps a pointer to `device`, so the device must outlive the
// signature and stay at its address.
CommandSignature MakeCommandSignature(const Device& device, uint32_t byteStride,
                                      const std::vector<IndirectArgumentDesc>& arguments,
                                      RootSignatureHandle rootSignature = {});

IndirectArgumentDesc RootConstantsArgument(uint32_t parameter, uint32_t count, uint32_t destination = 0);
IndirectArgumentDesc RootViewArgument(IndirectArgumentType type, uint32_t parameter);
IndirectArgumentDesc VertexBufferArgument(uint32_t slot);

} // namespace NUVRA::sim
