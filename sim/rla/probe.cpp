/*
 * Makes a probe the active one for as long as it lives.
 */
#include "sim/rla/probe.h"

namespace NUVRA::sim {

std::atomic<RlaProbe*> activeProbe;
std::mutex probeMutex;

RlaProbe::RlaProbe()
{
    activeProbe = this;
}

RlaProbe::~RlaProbe()
{
    activeProbe = nullptr;
}

} // namespace NUVRA::sim
