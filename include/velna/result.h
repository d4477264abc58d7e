#pragma once

#include <cstdint>

namespace NUVRA {

/// The status that crosses every boundary of the driver. Negative values are failures.
using HRESULT = int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_PENDING = HRESULT(0x8000000A);
inline constexpr HRESULT E_NOTIMPL = HRESULT(0x80004001);
inline constexpr HRESULT E_POINTER = HRESULT(0x80004003);
inline constexpr HRESULT E_FAIL = HRESULT(0x80004005);
inline constexpr HRESULT E_ACCESSDENIED = HRESULT(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = HRESULT(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = HRESULT(0x80070057);
inline constexpr HRESULT DXGI_ERROR_MORE_DATA = HRESULT(0x887A0003);
inline constexpr HRESULT DXGI_ERROR_UNSUPPORTED = HRESULT(0x887A0004);

constexpr bool Failed(HRESULT result)
{
    return result < 0;
}

} // namespace NUVRA
