/*
 * Settles one address by precedence and checks its form before anyone connects.
 */
#include "app/records_server.h"

#include <cstdlib>

#include "records/connection_text.h"

namespace morvane {

std::optional<std::string> RecordsServer(const RecordsSettings& settings, std::string& error) {
    const char* variable = std::getenv("MORVANE_RECORDS_URL");
    // A variable that is set but empty counts as unset, so the settings entry still applies.
    bool from_variable = variable != nullptr && *variable != '\0';
    std::string address = from_variable ? variable : settings.database;
    // An empty address is a valid result meaning no server; only a malformed one gives nullopt.
    if (address.empty() || IsPostgresAddress(address)) {
        return address;
    }
    error =
        std::string(from_variable ? "MORVANE_RECORDS_URL" : "[Records] Database in morvane.ini") +
        " is not a postgresql:// address: " + MaskConnectionPassword(address);
    return std::nullopt;
}

}  // namespace morvane
