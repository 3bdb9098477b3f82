/*
 * Holds a message body as UTF-8 bytes, either in memory or as a handle to text in the store. The
 * first read through a handle brings the bytes into memory and drops the handle, so even const
 * reads change the state. The screen variants turn a store failure into a notice and an empty
 * text.
 */
#include "domain/email/MailBody.h"

#include "domain/api/NoticeTexts.h"
#include "domain/api/OstrelSnackbar.h"
#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxReader.h"
#include "platform/logging/Logger.h"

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

// Checks nothing: the caller must already know the bytes are valid UTF-8.
MailBody MailBody::fromCheckedUtf8(QByteArray utf8)
{
    return MailBody(std::move(utf8));
}

MailBody MailBody::inStore(BoxStoredText stored)
{
    MailBody body;
    body.m_stored = std::move(stored);
    return body;
}

// A reference obtained earlier from utf8() reads empty after this, as it refers to the bytes
// released here.
void MailBody::leaveInStore(BoxStoredText stored) const
{
    Q_ASSERT(stored.size() == quint32(m_stored.isNull() ? m_utf8.size() : m_stored.size()));
    m_stored = std::move(stored);
    m_utf8 = QByteArray();
}

const QByteArray &MailBody::utf8() const
{
    if (!m_stored.isNull()) {
        // The handle is cleared only after the read: if that throws, it stays and a later call can
        // try again.
        m_utf8 = m_stored.read();
        m_stored = BoxStoredText();
    }
    return m_utf8;
}

QString MailBody::toString() const
{
    // QString::fromUtf8 would drop a leading byte-order mark, and the text would no longer be
    // the one received.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(utf8());
}

QByteArray MailBody::utf8ForScreen() const
{
    try {
        return utf8();
    } catch (const BoxError &error) {
        qCWarning(logStore).noquote() << "A message body cannot be read from the store:" << error.message();
        OstrelSnackbar::showErrorSnackbar(notice_texts::somethingWentWrong);
        return QByteArray();
    }
}

QString MailBody::textForScreen() const
{
    const QByteArray bytes = utf8ForScreen();
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}
