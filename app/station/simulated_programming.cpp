#include "app/station/simulated_programming.h"

#include "app/common/visible_text.h"
#include "base/protocol_constants.h"
#include "programming/programming_codes.h"
#include "programming/watch_bus.h"
#include "sim/simulated_hid_platform.h"
#include "sim/simulated_logger.h"

namespace morvane {

SimulationRig::Programmer MakeSimulatedProgrammer(IClock& clock, std::string working_directory) {
    return [&clock, working_directory = std::move(working_directory)](
               const std::shared_ptr<SimulatedLogger>& logger, const Profile& profile,
               std::string& error) {
        const std::string profile_name = profile.name.bytes;
        SimulatedHidPlatform platform(clock);
        platform.Plug(logger);
        WatchBusSetup setup;
        setup.platform = &platform;
        setup.clock = &clock;
        setup.services.working_directory = working_directory;
        setup.services.clock = &clock;
        std::unique_ptr<ILoggerBus> bus = MakeWatchBus(std::move(setup));
        size_t count = 0;
        int32_t result = static_cast<int32_t>(bus->Enumerate(count));
        if (result == 0) {
            result = static_cast<int32_t>(bus->Open(0));
        }
        uint16_t type = 0;
        if (result == 0) {
            result = static_cast<int32_t>(bus->GetDeviceType(type));
        }
        int32_t model = type == kLoggerTypeKlv23Alternate ? kLoggerTypeKlv23 : type;
        if (result == 0 && model != profile.logger_type) {
            error = "the profile \"" + VisibleText(profile_name) + "\" is for another model";
            return false;
        }
        if (result == 0) {
            bus->Close();  // the session opens the logger on a link of its own
            ResultCode rc = kOk;
            std::unique_ptr<ILoggerSession> session = bus->OpenSession(0, rc);
            result = session != nullptr ? session->Program(profile, SessionServices{}).result
                                        : static_cast<int32_t>(rc);
        }
        bus->Close();
        if (result != 0) {
            error = "programming with \"" + VisibleText(profile_name) + "\" ended with " +
                    ProgrammingCodeText(result);
            return false;
        }
        return true;
    };
}

}  // namespace morvane
