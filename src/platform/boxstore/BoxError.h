#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// Every failure of the box store: bad input data, a refused value, an I/O error, a lock held by
// another process. The store stands alone, so it has its own error type; callers catch
// std::exception at their edge like any other core error.
class BoxError : public std::exception
{
public:
    explicit BoxError(QString message)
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

namespace boxerrors {

// Data that ends before a length, a count or a value it announces.
inline constexpr char16_t kNotEnoughBytes[] = u"Not enough bytes available.";

} // namespace boxerrors
