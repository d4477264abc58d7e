#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace NUVRA::sim {

/// Reports that the driver broke a rule of the platform. It ends the process unless a handler is installed; with one
/// it returns, and the caller gives up on the offending request.
void Violation(const std::string& what);

/// Receives the violations for as long as it lives.
class ViolationHandler {
public:
    using Function = std::function<void(const std::string&)>;

    explicit ViolationHandler(Function handler);
    ~ViolationHandler();
    ViolationHandler(const ViolationHandler&) = delete;
    ViolationHandler& operator=(const ViolationHandler&) = delete;

private:
    Function previous_;
};

std::string Hex(uint64_t value);

} // namespace NUVRA::sim
