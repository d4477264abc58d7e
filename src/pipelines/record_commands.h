#pragma once

#include "base/byte_reader.h"
#include "base/bytes.h"
#include "base/exception.h"

namespace NUVRA {

/// A command that a kernel record carries ready-made must have its own header. Records also come from the shader
/// cache and from stored pipelines, which hold whatever was written there, and the GPU would take what follows a
/// header that is not the command's for other commands. So such a header is E_INVALIDARG. `expected` has the header
/// that the command must have where that depends on the stage or on a count.
///
/// The images lie in packed records, so they are read through untyped pointers.
template <class C>
void RequireOwnHeader(const void* image, const C& expected = C{})
{
    Require(Load<uint32_t>(image) == expected.HeaderValue());
}

template <class C>
C CommandFromRecord(const void* image, const C& expected = C{})
{
    RequireOwnHeader(image, expected);
    return Load<C>(image);
}

/// The same for a command that a stored pipeline keeps on its own.
template <class C>
C ReadCommand(ByteReader& reader, const C& expected = C{})
{
    const auto command = reader.Read<C>();
    RequireOwnHeader(&command, expected);
    return command;
}

} // namespace NUVRA
