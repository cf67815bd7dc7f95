#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failure of the Xtream Codes client that is not an HTTP failure (those arrive as HttpError).
class XtreamError : public std::exception {
public:
    enum class Kind {
        // A general failure with a message ("Failed to get categories: 204").
        General,
        // The body is not well-formed JSON (a truncated reply, an HTML page).
        InvalidResponse,
        // A JSON value of the wrong type where an object or a list is required.
        Type,
    };

    XtreamError(Kind kind, QString message);

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    // "Exception: <message>" for general and invalid-response failures, "TypeError: <message>"
    // for type failures.
    QString toString() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};
