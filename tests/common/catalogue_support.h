#pragma once

// A real catalogue file for a fixture, and faults of the fake provider in one call.
#include "data/database/app_database.h"
#include "fake_provider/fake_provider.h"

#include <memory>

namespace testsupport {

inline std::unique_ptr<AppDatabase> openCatalogue(const QString &filePath)
{
    db::ConnectionOptions connection;
    connection.filePath = filePath;
    return std::make_unique<AppDatabase>(AppDatabase::openConnection(connection));
}

inline void addFault(fake::FakeProvider &provider, const QString &path, const QString &action, fake::FaultKind kind,
                     int status = 0, int times = -1)
{
    fake::Fault fault;
    fault.path = path;
    fault.action = action;
    fault.kind = kind;
    fault.status = status;
    fault.times = times;
    provider.addFault(fault);
}

} // namespace testsupport
