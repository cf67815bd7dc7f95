#pragma once

#include "data/database/records/row_records.h"
#include "domain/entities/user.h"

// The plain conversion of a users row into the account entity: every field copied under the
// same name, account_type 0 giving XtreamCodes and any other value M3u. (The active profile's
// conversion, which takes credentials from protected storage, belongs to the account services.)
User userFromRow(const UserRow &row);
