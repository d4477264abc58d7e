#pragma once

#include "base/exception.h"

namespace NUVRA {

/// A descriptor that the driver cannot run. Applications see the code only; the text tells a developer which rule
/// refused.
class Refusal : public Exception {
public:
    explicit Refusal(const char* text, HRESULT code = DXGI_ERROR_UNSUPPORTED) : Exception(code), text_(text) {}

    const char* Text() const { return text_; }

private:
    const char* text_;
};

inline void RefuseIf(bool condition, const char* text, HRESULT code = DXGI_ERROR_UNSUPPORTED)
{
    if (condition) {
        throw Refusal(text, code);
    }
}

} // namespace NUVRA
