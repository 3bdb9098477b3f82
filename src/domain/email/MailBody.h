#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// A message body (`textData`, `textHtml`), kept as the UTF-8 bytes it arrives and is stored in.
//
// Bodies are most of a mailbox's bytes but only one message's are read at a time, so they stay
// UTF-8 (half the memory of a QString for most mail, nothing to convert on the way between the
// server and the store) and become a QString when a screen asks for one. The bytes are always
// strict UTF-8, so toString() gives back the text exactly, a leading byte-order mark included.
class MailBody
{
public:
    MailBody() = default;
    // A lone surrogate is written as QString::toUtf8 writes it.
    MailBody(const QString &text); // NOLINT(google-explicit-constructor): bodies are assigned from texts

    // Null when the bytes are not strict UTF-8.
    static std::optional<MailBody> fromUtf8(QByteArray utf8);
    // For bytes a reader has already checked to be strict UTF-8.
    static MailBody fromCheckedUtf8(QByteArray utf8);

    const QByteArray &utf8() const { return m_utf8; }
    QString toString() const;
    bool isEmpty() const { return m_utf8.isEmpty(); }

    friend bool operator==(const MailBody &a, const MailBody &b) { return a.m_utf8 == b.m_utf8; }
    friend bool operator!=(const MailBody &a, const MailBody &b) { return !(a == b); }

private:
    explicit MailBody(QByteArray utf8) : m_utf8(std::move(utf8)) {}

    QByteArray m_utf8;
};
