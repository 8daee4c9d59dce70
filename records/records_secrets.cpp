#include "records/records_secrets.h"

#include <cstdlib>
#include <mutex>

#include "base/child_environment.h"

namespace morvane {

namespace {

struct Taken {
    std::mutex mutex;
    bool taken = false;
    std::optional<std::string> records_url;
    std::optional<std::string> pg_password;
};

Taken& Secrets() {
    static Taken secrets;
    return secrets;
}

std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

std::optional<std::string> Read(std::optional<std::string> Taken::*field, const char* name) {
    Taken& secrets = Secrets();
    std::lock_guard<std::mutex> lock(secrets.mutex);
    return secrets.taken ? secrets.*field : Variable(name);
}

}  // namespace

void TakeRecordsSecretsFromEnvironment() {
    Taken& secrets = Secrets();
    std::lock_guard<std::mutex> lock(secrets.mutex);
    if (secrets.taken) {
        return;
    }
    secrets.records_url = Variable(kRecordsUrlVariable);
    secrets.pg_password = Variable(kPgPasswordVariable);
    secrets.taken = true;
    ::unsetenv(kRecordsUrlVariable);
    ::unsetenv(kPgPasswordVariable);
}

std::optional<std::string> RecordsUrlVariable() {
    return Read(&Taken::records_url, kRecordsUrlVariable);
}

std::optional<std::string> PostgresPasswordVariable() {
    return Read(&Taken::pg_password, kPgPasswordVariable);
}

}  // namespace morvane
