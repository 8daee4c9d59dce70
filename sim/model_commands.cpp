#include "sim/model_commands.h"

#include "base/protocol_constants.h"

namespace morvane {
namespace {

using namespace cmd;

// The models as bits of a set.
constexpr uint8_t kKlv20 = 1;
constexpr uint8_t kKlv21 = 2;
constexpr uint8_t kKlv23 = 4;

uint8_t ModelBit(uint16_t model) {
    switch (model) {
        case kLoggerTypeKlv20:
            return kKlv20;
        case kLoggerTypeKlv21:
            return kKlv21;
        case kLoggerTypeKlv23:
        case kLoggerTypeKlv23Alternate:
            return kKlv23;
        default:
            return 0;
    }
}

// A command (or extended sub-id) that only some models have.
struct ModelCommand {
    uint16_t code;
    std::optional<uint16_t> sub_id;  // for the extended command only
    uint8_t models;                  // set of model bits
};

constexpr ModelCommand kModelCommands[] = {
    {kSetAlarmZones, std::nullopt, kKlv21},
    {kGetAlarmZones, std::nullopt, kKlv21},
    {kExtended, kExtSimulationBlock, kKlv21},
    {kExtended, kExtProgrammedOnce, kKlv23},
    {kExtended, kExtExpiryTime, kKlv23},
    {kSetActionTable, std::nullopt, kKlv20 | kKlv21},
    {kGetActionTable, std::nullopt, kKlv20 | kKlv21},
};

}  // namespace

bool ModelHasCommand(uint16_t model, uint16_t code, std::optional<uint16_t> sub_id) {
    for (const ModelCommand& entry : kModelCommands) {
        if (entry.code == code && (code != kExtended || entry.sub_id == sub_id)) {
            return (entry.models & ModelBit(model)) != 0;
        }
    }
    return true;  // common to every model
}

}  // namespace morvane
