#pragma once
// The `programmed_with` key of a --simulate plan: a simulated logger is
// programmed with a profile of config.xml before it is plugged in, by the
// real programming sequence on a simulated USB bus of its own.
#include <string>

#include "base/clock.h"
#include "profiles/profile_reader.h"
#include "sim/simulation_plan.h"

namespace morvane {

SimulationRig::Programmer MakeSimulatedProgrammer(IClock& clock, std::string working_directory);

}  // namespace morvane
