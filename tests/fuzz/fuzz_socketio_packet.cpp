// Decodes the fuzzer's bytes as one Socket.IO packet, read both as UTF-8 (what arrives over the
// WebSocket) and as raw UTF-16 (so that lone surrogates reach the decoder too), then checks what
// must hold for any packet it accepts: the fields stay inside their bounds, and the namespace
// and data of a CONNECT or DISCONNECT come back the same through the messages the client writes.
#include "platform/errors/Error.h"
#include "platform/socketio/SocketIoPacket.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

void decode(const QString &text)
{
    socketio::Packet packet;
    try {
        packet = socketio::decodePacket(text);
    } catch (const FormatError &) {
        return;
    }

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
