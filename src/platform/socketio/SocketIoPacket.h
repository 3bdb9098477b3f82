#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

// Socket.IO v5 packets, the payload of Engine.IO "message" packets:
//   <type>[<attachments>-][<namespace>,][<ack id>][<JSON>]
// Only what a listening client needs: decoding everything a server sends, encoding the
// namespace CONNECT and DISCONNECT.
namespace socketio {

enum class PacketType {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6,
};

// Servers put at most this many binary attachments behind one packet; more is an attack or a bug.
inline constexpr int kMaxAttachments = 10;

struct Packet
{
    PacketType type = PacketType::Connect;
    // A view into the decoded text: valid only as long as that text is.
    QStringView nsp = u"/";
    qint64 ackId = -1; // -1 when the sender wants no acknowledgement
    int attachments = 0; // binary messages that follow (binary types only)
    // Event types: the name (a numeric name in its decimal form) and the arguments after it.
    // A null name means the packet came without a payload: there is nothing to deliver.
    QString event;
    // Event and ack types: the arguments.
    QJsonArray arguments;
    // Connect (an object, or undefined when absent) and ConnectError (an object or a string).
    QJsonValue data = QJsonValue::Undefined;
    // An event or ack that is well-formed as far as it was read but whose payload is not taken:
    // why, for the log (the payload was too large to read, or it nests deeper than the JSON
    // reader goes). The arguments are then empty; the event name and the attachments count
    // are read all the same.
    QString refusal;
};

// Decodes one Socket.IO packet (an Engine.IO message without its leading '4'). Throws
// FormatError for everything a server's own decoder refuses: an unknown type, a bad
// attachment count, JSON that does not parse, a payload of the wrong shape for its type,
// an event named like one of the reserved client-side events.
//
// A packet of more than `maxBytes` bytes in UTF-8 (negative: no bound) has its payload read
// only as far as the event name: an event or ack comes back with a refusal, any other type
// throws. An event or ack whose JSON nests deeper than the reader goes comes back with a
// refusal too, once the whole payload is found well-formed.
Packet decodePacket(QStringView text, qint64 maxBytes = -1);

// The size of `text` in UTF-8.
qint64 utf8Size(QStringView text);

// Whole WebSocket messages (Engine.IO '4' included) for joining and leaving a namespace.
QString connectMessage(QStringView nsp, const QJsonObject &auth);
QString disconnectMessage(QStringView nsp);

} // namespace socketio
