// --simulate SPEC names a JSON file of simulated loggers: any text.
#include "sim/simulation_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    morvane::SimulationPlan plan;
    std::string error;
    (void)morvane::ParseSimulateJson(std::string(reinterpret_cast<const char*>(data), size), plan,
                                     error);
    return 0;
}
