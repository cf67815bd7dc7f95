/*
 * Builds the database's error values, keeping the message also as UTF-8 bytes so that the pointer
 * from what() stays valid while the object lives unchanged.
 */
#include "data/database/database_error.h"

#include "core/logging/redaction.h"

// m_utf8 reads the member, as the parameter is already moved from; m_message must stay declared
// before it.
DatabaseError::DatabaseError(Kind kind, QString message, int sqliteCode, int extendedCode)
    : m_kind(kind), m_message(std::move(message)), m_utf8(m_message.toUtf8()),
      m_sqliteCode(sqliteCode), m_extendedCode(extendedCode)
{
}

DatabaseError DatabaseError::closed()
{
    return DatabaseError(Kind::Closed, QStringLiteral("The database is closed."));
}

QString DatabaseError::safeMessage() const
{
    return Redaction::redact(m_message);
}

QString DatabaseError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::OpenFailed: return QStringLiteral("OpenFailed");
    case Kind::Sql: return QStringLiteral("Sql");
    case Kind::InvalidData: return QStringLiteral("InvalidData");
    case Kind::NullValue: return QStringLiteral("NullValue");
    case Kind::Format: return QStringLiteral("Format");
    case Kind::Closed: return QStringLiteral("Closed");
    case Kind::Internal: return QStringLiteral("Internal");
    }
    // Reached only by a value outside the enum.
    return {};
}
