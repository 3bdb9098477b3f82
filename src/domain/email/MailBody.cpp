#include "domain/email/MailBody.h"

#include "platform/boxstore/BoxReader.h"

#include <QStringDecoder>

MailBody::MailBody(const QString &text)
    : m_utf8(text.toUtf8())
{
}

std::optional<MailBody> MailBody::fromUtf8(QByteArray utf8)
{
    if (!isValidUtf8(utf8))
        return std::nullopt;
    return MailBody(std::move(utf8));
}

MailBody MailBody::fromCheckedUtf8(QByteArray utf8)
{
    return MailBody(std::move(utf8));
}

QString MailBody::toString() const
{
    // QString::fromUtf8 would drop a leading byte-order mark, and the text would no longer be
    // the one received.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(m_utf8);
}
