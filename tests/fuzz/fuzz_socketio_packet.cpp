// Decodes the fuzzer's bytes as one Socket.IO packet, read both as UTF-8 (what arrives over the
// WebSocket) and as raw UTF-16 (so that lone surrogates reach the decoder too), then checks what
// must hold for any packet it accepts: the fields stay inside their bounds, and the namespace
// and data of a CONNECT or DISCONNECT come back the same through the messages the client writes.
// Each text is decoded again under a size bound it exceeds: only an event or ack may then be
// taken, without its arguments, and with what an unbounded reading finds in front of them.
#include "platform/errors/Error.h"
#include "platform/socketio/SocketIoPacket.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

void check(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The client's own messages start with the Engine.IO "message" type, which the decoder is given
// without.
socketio::Packet decodeOwnMessage(const QString &message)
{
    check(message.startsWith(u'4'), "an own message is not an Engine.IO message");
    try {
        return socketio::decodePacket(QStringView(message).sliced(1));
    } catch (const FormatError &error) {
        std::fprintf(stderr, "own message refused: %s\n", error.what());
        std::abort();
    }
}

bool isEventOrAck(socketio::PacketType type)
{
    return type == socketio::PacketType::Event || type == socketio::PacketType::BinaryEvent
        || type == socketio::PacketType::Ack || type == socketio::PacketType::BinaryAck;
}

// The same text under a bound of half its size.
void decodeBounded(const QString &text, const std::optional<socketio::Packet> &unbounded)
{
    const qint64 size = socketio::utf8Size(text);
    // A lone surrogate counts as the three bytes of U+FFFD, where QString::toUtf8 writes '?'.
    check(size >= text.toUtf8().size(), "the UTF-8 size is below the converted size");
    if (size < 2)
        return;
    socketio::Packet packet;
    try {
        packet = socketio::decodePacket(text, size / 2);
    } catch (const FormatError &) {
        return;
    }
    // Only what comes before a payload (type, namespace, ack id) is read whole over the bound.
    check(isEventOrAck(packet.type) || packet.data.isUndefined(), "a payload over the bound was taken");
    check(packet.arguments.isEmpty(), "a packet over the bound kept its arguments");
    if (unbounded) {
        check(unbounded->type == packet.type && unbounded->nsp == packet.nsp && unbounded->ackId == packet.ackId
                && unbounded->attachments == packet.attachments && unbounded->event == packet.event,
            "the bounded reading differs from the whole one in front of the arguments");
        check(!packet.refusal.isEmpty() || (unbounded->event.isNull() && unbounded->arguments.isEmpty()),
            "a payload over the bound was not refused");
    }
}

void decode(const QString &text)
{
    socketio::Packet packet;
    try {
        packet = socketio::decodePacket(text);
    } catch (const FormatError &) {
        decodeBounded(text, std::nullopt);
        return;
    }
    decodeBounded(text, packet);
    check(packet.refusal.isEmpty() || (isEventOrAck(packet.type) && packet.arguments.isEmpty()),
        "a refused packet that is no event or ack, or that kept its arguments");

    const bool binary
        = packet.type == socketio::PacketType::BinaryEvent || packet.type == socketio::PacketType::BinaryAck;
    check(int(packet.type) >= 0 && int(packet.type) <= 6, "unknown type accepted");
    check(binary || packet.attachments == 0, "attachments on a text packet");
    check(packet.attachments >= 0 && packet.attachments <= socketio::kMaxAttachments, "attachment count out of bounds");
    check(packet.ackId >= -1, "negative ack id");
    check(packet.nsp.startsWith(u'/') && !packet.nsp.contains(u','), "namespace without its slash or with a comma");
    const bool nspInText
        = packet.nsp.data() >= text.data() && packet.nsp.data() + packet.nsp.size() <= text.data() + text.size();
    check(packet.nsp == u"/" || nspInText, "the namespace points outside the decoded text");

    switch (packet.type) {
    case socketio::PacketType::Connect: {
        check(packet.data.isObject() || packet.data.isUndefined(), "CONNECT data is not an object");
        const QJsonObject auth = packet.data.toObject();
        const QString message = socketio::connectMessage(packet.nsp, auth);
        const socketio::Packet again = decodeOwnMessage(message);
        check(again.type == socketio::PacketType::Connect && again.nsp == packet.nsp && again.data == auth,
            "a CONNECT does not survive being written again");
        break;
    }
    case socketio::PacketType::Disconnect: {
        const QString message = socketio::disconnectMessage(packet.nsp);
        const socketio::Packet again = decodeOwnMessage(message);
        check(again.type == socketio::PacketType::Disconnect && again.nsp == packet.nsp,
            "a DISCONNECT does not survive being written again");
        break;
    }
    case socketio::PacketType::ConnectError:
        check(packet.data.isObject() || packet.data.isString() || packet.data.isUndefined(),
            "CONNECT_ERROR data is neither an object nor a text");
        break;
    case socketio::PacketType::Event:
    case socketio::PacketType::BinaryEvent:
        check(!packet.event.isNull() || packet.arguments.isEmpty(), "arguments without an event name");
        break;
    case socketio::PacketType::Ack:
    case socketio::PacketType::BinaryAck:
        check(packet.event.isNull(), "an acknowledgement with an event name");
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *bytes = reinterpret_cast<const char *>(data);
    decode(QString::fromUtf8(bytes, qsizetype(size)));
    decode(QString(reinterpret_cast<const QChar *>(bytes), qsizetype(size / 2)));
    return 0;
}
