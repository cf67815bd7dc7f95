#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The one error type of the catalogue database. Every failure of a statement, a batch, the
// opening or the reading of a row reaches the awaiting caller as a DatabaseError.
class DatabaseError : public std::exception {
public:
    enum class Kind {
        OpenFailed,  // the file could not be opened or brought to the current schema
        Sql,         // SQLite refused the statement (constraint, syntax, busy, ...)
        InvalidData, // an insert or update record failed validation before any SQL ran
        NullValue,   // a result row held no value for a field that may not be null
        Format,      // a stored value could not be converted to the field's kind
        Closed,      // the database has been closed
        Internal,    // anything else thrown on the database thread
    };

    DatabaseError(Kind kind, QString message, int sqliteCode = 0, int extendedCode = 0);

    Kind kind() const { return m_kind; }
    // The raw text; callers that log or show it pass it through Redaction::redact
    // (safeMessage() does).
    const QString &message() const { return m_message; }
    QString safeMessage() const;
    int sqliteCode() const { return m_sqliteCode; }
    int extendedCode() const { return m_extendedCode; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    static QString kindName(Kind kind);
    // What a job gets once its connection has closed (or closes while it waits).
    static DatabaseError closed();

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_utf8;
    int m_sqliteCode = 0;
    int m_extendedCode = 0;
};
