#include "app/station/records_server.h"

#include <cstdlib>

#include "records/connection_text.h"
#include "records/records_secrets.h"

namespace morvane {

std::optional<std::string> RecordsServer(const RecordsSettings& settings, std::string& error) {
    std::optional<std::string> variable = RecordsUrlVariable();
    bool from_variable = variable && !variable->empty();
    std::string address = from_variable ? *variable : settings.database;
    if (address.empty() || IsPostgresAddress(address)) {
        return address;
    }
    error =
        std::string(from_variable ? "MORVANE_RECORDS_URL" : "[Records] Database in morvane.ini") +
        " is not a postgresql:// address: " + MaskConnectionPassword(address);
    return std::nullopt;
}

bool RowsGoToServer(const RecordsSettings& settings) {
    std::string error;
    std::optional<std::string> server = RecordsServer(settings, error);
    return server && !server->empty();
}

}  // namespace morvane
