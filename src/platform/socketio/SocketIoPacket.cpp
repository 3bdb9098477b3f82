#include "platform/socketio/SocketIoPacket.h"

#include "platform/errors/Error.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QScopeGuard>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <cmath>

namespace socketio {

namespace {

// Four digits already allow far more attachments than kMaxAttachments; longer runs are refused
// before they are converted.
constexpr qsizetype kMaxAttachmentDigits = 4;
// Ack ids count up from 0 on the server; 15 digits stay exact in a double, as they do there.
constexpr qsizetype kMaxAckIdDigits = 15;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isJsonSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Names the server-side emitter refuses to send and the client side keeps for itself.
bool isReservedEvent(QStringView name)
{
    static constexpr std::array<QStringView, 6> reserved { u"connect", u"connect_error", u"disconnect",
        u"disconnecting", u"newListener", u"removeListener" };
    return std::find(reserved.cbegin(), reserved.cend(), name) != reserved.cend();
}

[[noreturn]] void refuse(const QString &why)
{
    throw FormatError(QStringLiteral("Socket.IO packet: ") + why);
}

// A buffer larger than this after a packet is given back rather than kept for the next one.
constexpr qsizetype kMaxKeptScratchBytes = 1024 * 1024;

QJsonDocument parseDocument(const QByteArray &utf8)
{
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError)
        refuse(QStringLiteral("invalid JSON payload (") + error.errorString() + QStringLiteral(")"));
    return document;
}

// The payload parsed from its UTF-8 form. The parser reads UTF-8 only, and event payloads are
// large (mail bodies) and come one after another, so the conversion goes into one buffer kept
// between packets instead of a fresh allocation of the payload's size each time. The parser
// copies what it keeps, so the buffer is free again once it returns.
QJsonDocument parseDocument(QStringView payload)
{
    thread_local QByteArray scratch;
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    scratch.resize(encoder.requiredSpace(payload.size()));
    char *end = encoder.appendToBuffer(scratch.data(), payload);
    if (encoder.hasError()) {
        // A lone surrogate: QString::toUtf8 gives '?' for it where the encoder gives U+FFFD, and
        // the payload is judged exactly as that conversion leaves it.
        scratch = payload.toUtf8();
    } else {
        scratch.truncate(end - scratch.constData());
    }
    const auto release = qScopeGuard([] {
        if (scratch.capacity() > kMaxKeptScratchBytes)
            scratch = QByteArray();
    });
    return parseDocument(scratch);
}

QString eventName(const QJsonValue &name)
{
    if (name.isString()) {
        QString text = name.toString();
        if (isReservedEvent(text))
            refuse(QStringLiteral("reserved event name"));
        return text;
    }
    if (name.isDouble()) {
        const double number = name.toDouble();
        double whole = 0;
        if (std::modf(number, &whole) == 0.0 && std::fabs(whole) < 1e15)
            return QString::number(static_cast<qint64>(whole));
        return QString::number(number, 'g', 17);
    }
    refuse(QStringLiteral("event name is neither a string nor a number"));
}

void decodePayload(Packet &packet, QStringView payload)
{
    qsizetype first = 0;
    while (first < payload.size() && isJsonSpace(payload[first]))
        ++first;
    const QChar opening = first < payload.size() ? payload[first] : QChar();

    switch (packet.type) {
    case PacketType::Disconnect:
        refuse(QStringLiteral("DISCONNECT carries no payload"));
    case PacketType::Connect:
        if (opening != u'{')
            refuse(QStringLiteral("CONNECT payload is not an object"));
        packet.data = parseDocument(payload).object();
        return;
    case PacketType::ConnectError:
        if (opening == u'{') {
            packet.data = parseDocument(payload).object();
        } else if (opening == u'"') {
            // Older servers send a bare string. QJsonDocument takes only objects and arrays, so
            // the string is judged inside an array; anything else beside it fails the size test.
            const QJsonArray wrapped = parseDocument(QByteArray("[") + payload.toUtf8() + QByteArray("]")).array();
            if (wrapped.size() != 1 || !wrapped.first().isString())
                refuse(QStringLiteral("CONNECT_ERROR payload is neither an object nor a string"));
            packet.data = wrapped.first();
        } else {
            refuse(QStringLiteral("CONNECT_ERROR payload is neither an object nor a string"));
        }
        return;
    case PacketType::Event:
    case PacketType::BinaryEvent: {
        if (opening != u'[')
            refuse(QStringLiteral("EVENT payload is not an array"));
        // The document goes out of scope here, so the array is the only owner of its elements and
        // dropping the name shifts them in place instead of copying.
        QJsonArray array = parseDocument(payload).array();
        if (array.isEmpty())
            refuse(QStringLiteral("EVENT payload is empty"));
        packet.event = eventName(array.first());
        array.removeFirst();
        packet.arguments = std::move(array);
        return;
    }
    case PacketType::Ack:
    case PacketType::BinaryAck:
        if (opening != u'[')
            refuse(QStringLiteral("ACK payload is not an array"));
        packet.arguments = parseDocument(payload).array();
        return;
    }
}

} // namespace

Packet decodePacket(QStringView text)
{
    if (text.isEmpty() || !isDigit(text[0]) || text[0] > u'6')
        refuse(QStringLiteral("unknown packet type"));

    Packet packet;
    packet.type = static_cast<PacketType>(text[0].unicode() - u'0');
    qsizetype i = 1;

    if (packet.type == PacketType::BinaryEvent || packet.type == PacketType::BinaryAck) {
        const qsizetype start = i;
        while (i < text.size() && isDigit(text[i]))
            ++i;
        const qsizetype digits = i - start;
        if (digits == 0 || digits > kMaxAttachmentDigits || i == text.size() || text[i] != u'-')
            refuse(QStringLiteral("illegal attachments"));
        packet.attachments = text.sliced(start, digits).toInt();
        if (packet.attachments > kMaxAttachments)
            refuse(QStringLiteral("too many attachments"));
        ++i; // the '-'
    }

    if (i < text.size() && text[i] == u'/') {
        const qsizetype comma = text.indexOf(u',', i);
        if (comma < 0) {
            packet.nsp = text.sliced(i);
            i = text.size();
        } else {
            packet.nsp = text.sliced(i, comma - i);
            i = comma + 1;
        }
    }

    const qsizetype idStart = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    if (i > idStart) {
        if (i - idStart > kMaxAckIdDigits)
            refuse(QStringLiteral("ack id too long"));
        packet.ackId = text.sliced(idStart, i - idStart).toLongLong();
    }

    if (i < text.size())
        decodePayload(packet, text.sliced(i));
    return packet;
}

QString connectMessage(QStringView nsp, const QJsonObject &auth)
{
    QString message = QStringLiteral("40");
    if (nsp != u"/") {
        message += nsp;
        message += u',';
    }
    message += QString::fromUtf8(QJsonDocument(auth).toJson(QJsonDocument::Compact));
    return message;
}

QString disconnectMessage(QStringView nsp)
{
    QString message = QStringLiteral("41");
    if (nsp != u"/") {
        message += nsp;
        message += u',';
    }
    return message;
}

} // namespace socketio
