#pragma once

#include <QString>

#include <exception>

// A section that could not be refilled: its download's (redacted) message.
class SectionFailed : public std::exception {
public:
    explicit SectionFailed(QString message) : m_message(std::move(message)), m_what(m_message.toUtf8()) {}
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

// The text form of a caught failure, with every credential removed.
QString syncFailureText(std::exception_ptr failure);
