#pragma once

#include "hw/vertex_commands.h"

#include <velna/ddi_states.h>

#include <span>
#include <vector>

namespace NUVRA {

/// How vertices are fetched: an element for every input register up to the highest one in use.
class ElementLayout {
public:
    /// A graphics-shader request that the calling thread has parked replaces the elements, and stays parked.
    explicit ElementLayout(const ElementLayoutArgs& args);

    const VertexLayoutCommand& Command() const { return command_; }

    /// One for each input element, in the order in which they were given; at least one.
    std::span<const InstanceStepCommand> InstanceSteps() const { return instanceSteps_; }

    /// By input register. That of an unused register is zero.
    std::span<const InputElement> Elements() const { return elements_; }

private:
    void Build(std::span<const InputElement> elements);

    VertexLayoutCommand command_;
    std::vector<InstanceStepCommand> instanceSteps_;
    std::vector<InputElement> elements_;
};

} // namespace NUVRA
