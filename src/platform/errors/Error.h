#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Errors raised inside the core. Service operations catch them at their edge and report
// through a notice; they never reach the user as exceptions.
class Error : public std::exception
{
public:
    explicit Error(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toUtf8())
    {
    }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// Outside data of the wrong shape: JSON, Base64, UTF-8, tokens, nesting beyond the bound.
class FormatError : public Error
{
public:
    using Error::Error;
};

// A file, a preferences store or another local resource could not be read or written.
class IoError : public Error
{
public:
    using Error::Error;
};

// Outside input past the size its reader allows (a file to attach that grew past the limit).
class TooLargeError : public Error
{
public:
    using Error::Error;
};

// A facility was used before it was set up (configuration read before the file was loaded).
class NotInitialisedError : public Error
{
public:
    using Error::Error;
};
