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
#include <optional>
#include <vector>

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

// JSON text scanning without building values, for what the parser does not settle: whether a
// payload too deep for it is well-formed, and the event name at the head of a payload that is
// not parsed. Nesting is tracked on an explicit stack, so any depth is safe.
class JsonScanner
{
public:
    explicit JsonScanner(QStringView text)
        : m_text(text)
    {
    }

    qsizetype position() const { return m_at; }
    bool atEnd() const { return m_at >= m_text.size(); }
    void take(QChar c)
    {
        if (peek() == c)
            ++m_at;
    }
    QChar peek() const { return atEnd() ? QChar() : m_text[m_at]; }

    void skipSpace()
    {
        while (!atEnd() && isJsonSpace(m_text[m_at]))
            ++m_at;
    }

    // One whole value and the space after it.
    bool value()
    {
        std::vector<char> open; // '[' or '{' per level
        for (;;) {
            skipSpace();
            const QChar c = peek();
            if (c == u'[' || c == u'{') {
                ++m_at;
                skipSpace();
                if (peek() == (c == u'[' ? u']' : u'}')) {
                    ++m_at;
                } else {
                    open.push_back(c == u'[' ? '[' : '{');
                    if (c == u'{' && !memberName())
                        return false;
                    continue;
                }
            } else if (!scalar()) {
                return false;
            }
            // After a value: close what ends here, or go on to the next element or member.
            for (;;) {
                skipSpace();
                if (open.empty())
                    return true;
                const bool inArray = open.back() == '[';
                if (peek() == (inArray ? u']' : u'}')) {
                    ++m_at;
                    open.pop_back();
                    continue;
                }
                if (peek() != u',')
                    return false;
                ++m_at;
                if (!inArray && !memberName())
                    return false;
                break;
            }
        }
    }

    // A string, number, true, false or null.
    bool scalar()
    {
        const QChar c = peek();
        if (c == u'"')
            return string();
        if (c == u'-' || isDigit(c))
            return number();
        for (const QStringView word : { u"true", u"false", u"null" }) {
            if (m_text.sliced(m_at).startsWith(word)) {
                m_at += word.size();
                return true;
            }
        }
        return false;
    }

private:
    bool memberName()
    {
        skipSpace();
        if (!string())
            return false;
        skipSpace();
        if (peek() != u':')
            return false;
        ++m_at;
        return true;
    }

    bool string()
    {
        if (peek() != u'"')
            return false;
        ++m_at;
        while (!atEnd()) {
            const QChar c = m_text[m_at++];
            if (c == u'"')
                return true;
            if (c.unicode() < 0x20)
                return false;
            if (c != u'\\')
                continue;
            if (atEnd())
                return false;
            const QChar escaped = m_text[m_at++];
            if (escaped == u'u') {
                for (int i = 0; i < 4; ++i, ++m_at) {
                    if (atEnd() || !isHexDigit(m_text[m_at]))
                        return false;
                }
            } else if (!QStringView(u"\"\\/bfnrt").contains(escaped)) {
                return false;
            }
        }
        return false;
    }

    bool number()
    {
        if (peek() == u'-')
            ++m_at;
        if (peek() == u'0')
            ++m_at;
        else if (!digits())
            return false;
        if (peek() == u'.') {
            ++m_at;
            if (!digits())
                return false;
        }
        if (peek() == u'e' || peek() == u'E') {
            ++m_at;
            if (peek() == u'+' || peek() == u'-')
                ++m_at;
            if (!digits())
                return false;
        }
        return true;
    }

    bool digits()
    {
        const qsizetype start = m_at;
        while (!atEnd() && isDigit(m_text[m_at]))
            ++m_at;
        return m_at > start;
    }

    static bool isHexDigit(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

    QStringView m_text;
    qsizetype m_at = 0;
};

bool isWellFormedJson(QStringView text)
{
    JsonScanner scanner(text);
    return scanner.value() && scanner.atEnd();
}

// The payload parsed from its UTF-8 form, or nothing when it is well-formed JSON that nests
// deeper than the parser goes; anything else that does not parse is refused. The parser reads
// UTF-8 only, and event payloads are large (mail bodies) and come one after another, so the
// conversion goes into one buffer kept between packets instead of a fresh allocation of the
// payload's size each time. The parser copies what it keeps, so the buffer is free again once
// it returns.
std::optional<QJsonDocument> parseDocument(QStringView payload)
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
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(scratch, &error);
    if (error.error == QJsonParseError::DeepNesting && isWellFormedJson(payload))
        return std::nullopt;
    if (error.error != QJsonParseError::NoError)
        refuse(QStringLiteral("invalid JSON payload (") + error.errorString() + QStringLiteral(")"));
    return document;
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

// A payload that must be read whole, whatever its depth.
QJsonDocument parseWhole(QStringView payload)
{
    std::optional<QJsonDocument> document = parseDocument(payload);
    if (!document)
        refuse(QStringLiteral("payload nested too deep"));
    return *std::move(document);
}

// The event name at the head of an array payload, read without parsing the rest.
QString leadingEventName(QStringView payload)
{
    JsonScanner scanner(payload);
    scanner.skipSpace();
    scanner.take(u'[');
    scanner.skipSpace();
    if (scanner.peek() == u']')
        refuse(QStringLiteral("EVENT payload is empty"));
    const qsizetype start = scanner.position();
    if (!scanner.scalar())
        refuse(QStringLiteral("event name is neither a string nor a number"));
    // The parser reads the name alone, so escapes and numbers come out as in a whole payload.
    const QByteArray name = payload.sliced(start, scanner.position() - start).toUtf8();
    return eventName(parseDocument(QByteArray("[") + name + QByteArray("]")).array().first());
}

void decodePayload(Packet &packet, QStringView payload, bool tooLarge, qint64 maxBytes)
{
    qsizetype first = 0;
    while (first < payload.size() && isJsonSpace(payload[first]))
        ++first;
    const QChar opening = first < payload.size() ? payload[first] : QChar();
    // Made only for a packet that is refused: an import brings events by the hundred thousand.
    const auto tooLargeReason = [maxBytes] { return QStringLiteral("larger than %1 bytes").arg(maxBytes); };
    const auto tooDeepReason = [] { return QStringLiteral("nested deeper than the JSON reader goes"); };

    if (tooLarge && packet.type != PacketType::Event && packet.type != PacketType::BinaryEvent
        && packet.type != PacketType::Ack && packet.type != PacketType::BinaryAck) {
        refuse(tooLargeReason());
    }

    switch (packet.type) {
    case PacketType::Disconnect:
        refuse(QStringLiteral("DISCONNECT carries no payload"));
    case PacketType::Connect:
        if (opening != u'{')
            refuse(QStringLiteral("CONNECT payload is not an object"));
        packet.data = parseWhole(payload).object();
        return;
    case PacketType::ConnectError:
        if (opening == u'{') {
            packet.data = parseWhole(payload).object();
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
        if (tooLarge) {
            packet.event = leadingEventName(payload);
            packet.refusal = tooLargeReason();
            return;
        }
        std::optional<QJsonDocument> document = parseDocument(payload);
        if (!document) {
            packet.event = leadingEventName(payload);
            packet.refusal = tooDeepReason();
            return;
        }
        QJsonArray array = document->array();
        // With the document gone the array is the only owner of its elements, and dropping the
        // name shifts them in place instead of copying.
        document.reset();
        if (array.isEmpty())
            refuse(QStringLiteral("EVENT payload is empty"));
        packet.event = eventName(array.first());
        array.removeFirst();
        packet.arguments = std::move(array);
        return;
    }
    case PacketType::Ack:
    case PacketType::BinaryAck: {
        if (opening != u'[')
            refuse(QStringLiteral("ACK payload is not an array"));
        if (tooLarge) {
            packet.refusal = tooLargeReason();
            return;
        }
        std::optional<QJsonDocument> document = parseDocument(payload);
        if (document)
            packet.arguments = document->array();
        else
            packet.refusal = tooDeepReason();
        return;
    }
    }
}

// Whether `text` takes more than `limit` bytes in UTF-8; only a text near the limit is counted.
bool longerThan(QStringView text, qint64 limit)
{
    if (text.size() > limit)
        return true; // a byte at least per UTF-16 unit
    if (text.size() * 3 <= limit)
        return false; // three bytes at most per unit
    return utf8Size(text) > limit;
}

} // namespace

Packet decodePacket(QStringView text, qint64 maxBytes)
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
        decodePayload(packet, text.sliced(i), maxBytes >= 0 && longerThan(text, maxBytes), maxBytes);
    return packet;
}

qint64 utf8Size(QStringView text)
{
    qint64 bytes = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A surrogate pair is four bytes, two per half.
        bytes += unit < 0x80 ? 1 : unit < 0x800 || QChar::isSurrogate(unit) ? 2 : 3;
    }
    return bytes;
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
