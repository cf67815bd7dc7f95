/*
 * Builds the what() text once, in the constructor, so the returned pointer lives as long as the
 * error.
 */
#include "data/datasources/remote/xtream/xtream_error.h"

XtreamError::XtreamError(Kind kind, QString message) : m_kind(kind), m_message(std::move(message))
{
    m_what = toString().toUtf8();
}

QString XtreamError::toString() const
{
    if (m_kind == Kind::Type)
        return QStringLiteral("TypeError: ") + m_message;
    return QStringLiteral("Exception: ") + m_message;
}
