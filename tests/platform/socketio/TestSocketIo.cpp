/*
 * Tests the Socket.IO client on three levels: its pure functions for addresses, back-off and
 * packets against tables, the whole client against a real server, and the client against scripted
 * WebSocket frames that a real server would not send. Server and scripts run in a PeerProcess; a
 * test steers it with commands and compares the signals and events the client delivers with the
 * reports the peer prints. Reports and WebSocket frames travel on separate channels, so neither
 * says that the other has arrived, and the tests poll for both. One peer serves the whole run,
 * except for the two tests that have to kill it or give it other ping times.
 */
#include "PeerProcess.h"
#include "platform/errors/Error.h"
#include "platform/socketio/SocketIoClient.h"
#include "platform/socketio/SocketIoPacket.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

// The expected CONNECT messages further down spell this value out, so a change here has to be made
// there as well. authIsNeverLogged() searches the log for it.
const QString kToken = QStringLiteral("s3cr3t");

QJsonObject tokenAuth(const QString &token = kToken)
{
    return QJsonObject { { QStringLiteral("token"), token } };
}

// Short delays everywhere, so that a reconnection shows up in tens of milliseconds.
SocketIoClient::Options quickOptions(const QJsonObject &auth = tokenAuth())
{
    SocketIoClient::Options options;
    options.auth = auth;
    options.reconnectionDelayMs = 50;
    // With the cap at 200 ms, a test that sees no attempt for 600 ms has outlasted any back-off.
    // The open timeout of 3 s stays below the 5 s that QSignalSpy::wait() allows by default, so a
    // stuck handshake shows up as a connectError and not as a silent wait.
    options.reconnectionDelayMaxMs = 200;
    options.openTimeoutMs = 3000;
    return options;
}

// Only the engine path differs from quickOptions(). The address path "/raw" still names the
// namespace, while "/raw/" is the path the WebSocket is opened on, and the query of the address,
// such as script=s1, goes along to pick the script.
SocketIoClient::Options rawOptions()
{
    SocketIoClient::Options options = quickOptions();
    options.enginePath = QStringLiteral("/raw/");
    return options;
}

// Text that does not parse, or that holds no array at the top, gives an empty array without any
// error. A typing mistake in a table row would thus look like an event without arguments.
QJsonArray json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text)).array();
}

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The identity overload lets texts() call text() on each item of its pack, be it a literal or a
// string already built.
QString text(const QString &string)
{
    return string;
}

// Table rows mix literals and built strings.
template<typename... Items> QStringList texts(const Items &...items)
{
    return QStringList { text(items)... };
}

// `levels` arrays, one inside the other.
QString nested(int levels)
{
    // Three levels give [[[]]]. The brackets balance, so a row built on this is refused for its
    // depth alone unless the row itself breaks the JSON around it.
    return QString(levels, u'[') + QString(levels, u']');
}

// Deeper than the JSON reader goes.
constexpr int kTooDeep = 5000;

// A JSON document has to be an array or an object at the top, so the value is wrapped in an array
// and the outer brackets are cut off again: the string ready becomes ["ready"] and then "ready".
// Undefined needs its own marker because inside an array it would turn into null. Object keys come
// out sorted, which is why the expected texts in the tables list "pid" before "sid".
QString compact(const QJsonValue &value)
{
    if (value.isUndefined())
        return QStringLiteral("<undefined>");
    return QString::fromUtf8(QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Steps of a raw endpoint script (see peer.js).
QJsonObject openStep(int pingInterval = 25000, int pingTimeout = 20000)
{
    // The client adds both times, in milliseconds, to get the deadline for the next ping. The
    // defaults give 45 seconds, far more than a test here lasts, so a heartbeat deadline plays a
    // part only where a test passes shorter times.
    return QJsonObject { { QStringLiteral("open"),
        QJsonObject {
            { QStringLiteral("pingInterval"), pingInterval }, { QStringLiteral("pingTimeout"), pingTimeout } } } };
}

// The repeat values are a count and a gap in milliseconds: 4 and 150 send the same text four
// times, 150 ms apart. The defaults send it once.
QJsonObject sendStep(const QString &text, int times = 1, int every = 0)
{
    return QJsonObject { { QStringLiteral("send"), text }, { QStringLiteral("times"), times },
        { QStringLiteral("every"), every } };
}

QJsonObject sendStep(const char *text, int times = 1, int every = 0)
{
    return sendStep(QString::fromUtf8(text), times, every);
}

QJsonObject delayStep(int ms)
{
    return QJsonObject { { QStringLiteral("delay"), ms } };
}

// Waiting and replying are separate steps so that a script can put frames between the client's
// CONNECT and the answer to it, as eventsBeforeConnectReplyWait() and earlyEventsBoundInBytes()
// do.
const QJsonObject kWaitConnect { { QStringLiteral("waitConnect"), true } };
const QJsonObject kReply { { QStringLiteral("reply"), true } };

// Open packet, the client's CONNECT, the reply: the client is joined.
QJsonArray joinSteps(int pingInterval = 25000, int pingTimeout = 20000)
{
    return QJsonArray { openStep(pingInterval, pingTimeout), kWaitConnect, kReply };
}

// Joins two step lists into one. The operator that QJsonArray brings along takes a value, so
// without this overload the right-hand list would be appended as a single nested element. The left
// side is taken by value and the caller's list stays as it was.
QJsonArray operator+(QJsonArray steps, const QJsonArray &more)
{
    for (const QJsonValue &step : more)
        steps.append(step);
    return steps;
}

// Wire frames as table data: "bin:<base64>" is a binary frame, anything else a text frame.
QJsonArray frameSteps(const QStringList &frames)
{
    // "bin:AAEC" becomes a sendBinary step with the text AAEC, still in base64. An empty list of
    // frames gives no steps at all, which the handshake tests use for a server that says nothing.
    QJsonArray steps;
    for (const QString &frame : frames) {
        if (frame.startsWith(QStringLiteral("bin:")))
            steps.append(QJsonObject { { QStringLiteral("sendBinary"), frame.mid(4) } });
        else
            steps.append(sendStep(frame));
    }
    return steps;
}

// Records the events a client delivers: name and arguments, in order.
struct Delivered
{
    // The two lists run in parallel: entry i of both belongs to the same event. They may only grow
    // together, as the handler in listen() does it, or of() would pair a name with the wrong
    // arguments.
    QStringList names;
    QList<QJsonArray> arguments;

    void listen(SocketIoClient &client, QObject *context, const QStringList &events)
    {
        // Each handler keeps its own copy of the event name but only the address of this object,
        // so the object has to stay where it is while events can still arrive.
        for (const QString &event : events) {
            client.on(event, context, [this, event](const QJsonArray &args) {
                names.append(event);
                arguments.append(args);
            });
        }
    }
    QList<QJsonArray> of(const QString &event) const
    {
        QList<QJsonArray> found;
        // Events of different names share the lists, so the result is picked out by name and keeps
        // the order of arrival. After item, marker, item, asking for item gives the first and
        // third arguments. A name that never came gives an empty list.
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names[i] == event)
                found.append(arguments[i]);
        }
        return found;
    }
};

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row with the values it
// fetches. A failed check leaves the current function only, so helpers return a bool and the test
// slot checks it.
class TestSocketIo : public QObject
{
    Q_OBJECT

private:
    // Started once and shared, so its reports pile up over the whole run: PeerProcess clears them
    // only in start(). Counts on it have to be narrowed by session id, engine or script, or
    // compared with a count taken beforehand.
    std::unique_ptr<PeerProcess> m_peer;
    int m_scriptCount = 0;

    // Registers a raw endpoint script and returns the address that plays it.
    QUrl rawAddress(const QJsonArray &first, const QJsonArray &later = {})
    {
        // Each call takes a new name (s1, s2 and so on), so reports filtered by script name belong
        // to one test row alone. The command has been carried out before the address is returned,
        // hence a client that connects to it finds its script in place. When the command fails the
        // result is an invalid URL, and m_peer->failure() has the reason.
        const QString name = QStringLiteral("s") + QString::number(++m_scriptCount);
        QJsonObject command { { QStringLiteral("cmd"), QStringLiteral("script") }, { QStringLiteral("name"), name },
            { QStringLiteral("first"), first } };
        // The first connection plays the first list and later connections play this one. Tests
        // that expect a reconnection pass both, so that the events show which connection they came
        // through.
        if (!later.isEmpty())
            command.insert(QStringLiteral("later"), later);
        if (!m_peer->command(command))
            return {};
        return m_peer->address(QStringLiteral("/raw?script=") + name);
    }

    // The reverse of rawAddress(): /raw?script=s3 gives s3, the value that the peer's raw reports
    // carry in their "script" field.
    static QString scriptOf(const QUrl &address) { return QUrlQuery(address).queryItemValue(QStringLiteral("script")); }

    bool emitTo(PeerProcess &peer, const SocketIoClient &client, const QString &event, const QJsonArray &args,
        const QJsonObject &extra = {})
    {
        // The receiving socket is found by namespace and session id, so the client has to be
        // connected: the id is empty after a disconnect. A true result means that the peer has
        // sent the event, not that the client has received it, and callers still have to wait for
        // the delivery.
        QJsonObject command { { QStringLiteral("cmd"), QStringLiteral("emit") },
            { QStringLiteral("nsp"), client.nameSpace() }, { QStringLiteral("sid"), client.sessionId() },
            { QStringLiteral("event"), event }, { QStringLiteral("args"), args } };
        // Extra fields go in last and replace those of the same name. deliversEvents() relies on
        // this to send the event name as a number.
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            command.insert(it.key(), it.value());
        return peer.command(command);
    }

    bool commandFor(PeerProcess &peer, const SocketIoClient &client, const QString &cmd, const QJsonObject &extra = {})
    {
        // Does for other commands what emitTo() does for events: the namespace and the session id
        // pick the server's socket for this client, and the extra fields hold whatever the command
        // needs besides, such as the count of a burst.
        QJsonObject command { { QStringLiteral("cmd"), cmd }, { QStringLiteral("nsp"), client.nameSpace() },
            { QStringLiteral("sid"), client.sessionId() } };
        for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
            command.insert(it.key(), it.value());
        return peer.command(command);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When this slot fails, Qt Test skips the test functions altogether, so a machine without
        // node reports one clear reason instead of a timeout for each test. Port 0 lets the system
        // choose, and tests get their addresses from the peer for that reason.
        m_peer = std::make_unique<PeerProcess>();
        QVERIFY2(m_peer->start(), qPrintable(m_peer->failure()));
    }

    // Destroying the object kills node, which would otherwise go on running after the tests.
    void cleanupTestCase() { m_peer.reset(); }

    // ---- addresses and timing rules ---------------------------------------------------------

    void engineUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("enginePath");
        QTest::addColumn<QString>("expected"); // empty: not a usable address

        // The rows hold to one split: the address supplies scheme, host, port and query, the
        // engine path alone supplies the path. The path of the address, such as /updates, must not
        // appear in the result, because it names the namespace and is sent later in the CONNECT
        // message.
        const QString path = QStringLiteral("/socket.io/");
        QTest::newRow("http gives ws, namespace stays out")
            << "http://127.0.0.1:3000/updates" << path << "ws://127.0.0.1:3000/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("https gives wss") << "https://mail.example.org:8443/email" << path
                                         << "wss://mail.example.org:8443/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("ws and wss kept") << "wss://mail.example.org/login" << path
                                         << "wss://mail.example.org/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("default port left out")
            << "http://mail.example.org:80/x" << path << "ws://mail.example.org/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("default https port left out") << "https://mail.example.org:443/x" << path
                                                     << "wss://mail.example.org/socket.io/?EIO=4&transport=websocket";
        // 443 is the default for wss only. If it were left out here, the ws address would mean
        // port 80 and the client would knock at another server.
        QTest::newRow("port 443 over http kept") << "http://mail.example.org:443/x" << path
                                                 << "ws://mail.example.org:443/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("engine path gets its trailing slash") << "http://h:1/x"
                                                             << "/socket.io"
                                                             << "ws://h:1/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("engine path gets its leading slash") << "http://h:1/x"
                                                            << "rt/engine"
                                                            << "ws://h:1/rt/engine/?EIO=4&transport=websocket";
        // The %26 has to survive as it is. Decoded, room=a&b would read as room=a followed by a
        // second parameter named b. The comparison in engineUrl() uses the fully encoded form so
        // that such a change shows.
        QTest::newRow("address query first") << "http://h:1/x?room=a%26b&lang=de" << path
                                             << "ws://h:1/socket.io/?room=a%26b&lang=de&EIO=4&transport=websocket";
        // EIO and transport given in the address are replaced, not repeated: two values for the
        // same parameter would leave it to the server which one counts.
        QTest::newRow("address cannot choose the protocol revision")
            << "http://h:1/x?EIO=3&transport=polling" << path << "ws://h:1/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("IPv6 host") << "http://[::1]:3000/x" << path
                                   << "ws://[::1]:3000/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("user info and fragment dropped")
            << "http://user:pw@h:1/x#frag" << path << "ws://h:1/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("upper-case scheme") << "HTTP://h:1/x" << path << "ws://h:1/socket.io/?EIO=4&transport=websocket";
        QTest::newRow("other scheme refused") << "ftp://h:1/x" << path << "";
        QTest::newRow("no host refused") << "http:///x" << path << "";
    }

    void engineUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, enginePath);
        QFETCH(QString, expected);
        const QUrl url = SocketIoClient::engineUrl(QUrl(address), enginePath);
        // An empty expectation stands for a refused address, which engineUrl() reports as an
        // invalid URL. The message prints the URL, so a failing row shows what was built instead.
        if (expected.isEmpty())
            QVERIFY2(!url.isValid(), qPrintable(url.toString()));
        else
            QCOMPARE(url.toString(QUrl::FullyEncoded), expected);
    }

    void namespaceOf_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path") << "http://h:1/updates"
                              << "/updates";
        // A missing path and a bare slash both mean the main namespace "/". It is the one
        // namespace whose messages carry no name, as the rows of encodesNamespaceMessages_data()
        // show.
        QTest::newRow("no path is the main namespace") << "http://h:1"
                                                       << "/";
        QTest::newRow("slash only") << "http://h:1/"
                                    << "/";
        QTest::newRow("trailing slash kept: the server matches exactly") << "http://h:1/updates/"
                                                                         << "/updates/";
        QTest::newRow("query is not part of it") << "http://h:1/email?x=1"
                                                 << "/email";
        QTest::newRow("nested") << "ws://h:1/a/b"
                                << "/a/b";
    }

    void namespaceOf()
    {
        QFETCH(QString, address);
        QFETCH(QString, expected);
        QCOMPARE(SocketIoClient::namespaceOf(QUrl(address)), expected);
    }

    void reconnectDelay_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<double>("random");
        QTest::addColumn<int>("expected");
        QTest::addColumn<int>("low");
        QTest::addColumn<int>("high");

        // Defaults: 1000 ms doubling, capped at 5000, ±50 %. The first decimal of the draw picks
        // the side: even below, odd above.
        const int ranges[][2]
            = { { 501, 1499 }, { 1001, 2999 }, { 2001, 5000 }, { 4001, 5000 }, { 5000, 5000 }, { 5000, 5000 } };
        const double draws[] = { 0.0, 0.5, 0.99 };
        // Each value is the base 1000 * 2^n, moved by draw * 0.5 * base and then capped. Attempt 0
        // with draw 0.5 moves by 250, and the odd 5 adds it: 1250. Attempt 1 with draw 0.99 moves
        // by 990, and the odd 9 gives 2990. Attempt 2 with draw 0.99 would be 5980 and is cut to
        // 5000. The cap comes after the spread, so a capped delay can still be shorter: attempt 3
        // reaches down to 4001.
        const int expected[6][3] = {
            { 1000, 1250, 1495 },
            { 2000, 2500, 2990 },
            { 4000, 5000, 5000 },
            { 5000, 5000, 5000 },
            { 5000, 5000, 5000 },
            { 5000, 5000, 5000 },
        };
        for (int n = 0; n < 6; ++n) {
            for (int d = 0; d < 3; ++d) {
                QTest::addRow("attempt %d, random %.2f", n, draws[d])
                    << n << draws[d] << expected[n][d] << ranges[n][0] << ranges[n][1];
            }
        }
        // 0.8 moves by 400 and has an even first decimal, so 1000 becomes 600. The row below moves
        // 2000 by 300 upwards, for 0.3 is odd.
        QTest::newRow("even decimal goes below") << 0 << 0.8 << 600 << 501 << 1499;
        QTest::newRow("odd decimal goes above") << 1 << 0.3 << 2300 << 1001 << 2999;
        // 1000 * 2^1000 fits no integer type. The delay still has to come out as the cap, not as a
        // wrapped or negative number, because a client may keep trying for days.
        QTest::newRow("far attempts stay at the cap") << 1000 << 0.2 << 5000 << 5000 << 5000;
    }

    void reconnectDelay()
    {
        QFETCH(int, attempt);
        QFETCH(double, random);
        QFETCH(int, expected);
        QFETCH(int, low);
        QFETCH(int, high);
        // The random number is an argument and not drawn inside, which makes the result
        // repeatable. Options as constructed supply the defaults that the table is worked out
        // from.
        const int delay = SocketIoClient::reconnectDelayMs(attempt, random, SocketIoClient::Options {});
        QCOMPARE(delay, expected);
        // The range is what any draw from 0 up to, but not including, 1 can give for this attempt.
        // It also checks the table itself: an expected value typed outside its range fails here.
        QVERIFY(delay >= low && delay <= high);
    }

    void reconnectDelayHonoursOptions()
    {
        SocketIoClient::Options options;
        options.randomizationFactor = 0; // no spread: exact doubling up to the cap
        options.reconnectionDelayMs = 100;
        options.reconnectionDelayMaxMs = 700;
        // Without spread the draw of 0.7 has no effect: 100 * 2^0 is 100, 100 * 2^2 is 400, and
        // 100 * 2^3 is 800, cut to the cap of 700.
        QCOMPARE(SocketIoClient::reconnectDelayMs(0, 0.7, options), 100);
        QCOMPARE(SocketIoClient::reconnectDelayMs(2, 0.7, options), 400);
        QCOMPARE(SocketIoClient::reconnectDelayMs(3, 0.7, options), 700);
        // A factor of 2 taken at its word would move the 200 ms by 396 and, on the lower side,
        // below zero. It is treated as no spread, which leaves the plain 200.
        options.randomizationFactor = 2; // out of range: no spread either
        QCOMPARE(SocketIoClient::reconnectDelayMs(1, 0.99, options), 200);
    }

    // ---- the packet decoder --------------------------------------------------------------------

    void decodesPacket_data()
    {
        // A packet is a type digit, then for binary types the attachment count and a dash, then
        // the namespace and a comma unless it is the main one, then an ack id if there is one,
        // then the JSON. The types are 0 connect, 1 disconnect, 2 event, 3 ack, 4 connect error, 5
        // binary event and 6 binary ack. An ack id of -1 in the rows means that the packet has
        // none.
        QTest::addColumn<QString>("wire"); // without the engine's '4'
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<qint64>("ackId");
        QTest::addColumn<int>("attachments");
        QTest::addColumn<QString>("event"); // "<null>" when none
        QTest::addColumn<QString>("arguments");
        QTest::addColumn<QString>("data");

        QTest::newRow("connect reply") << R"(0/updates,{"sid":"oSO0OpakMV_3jnilAAAA"})" << 0 << "/updates" << -1LL << 0
                                       << "<null>"
                                       << "[]"
                                       << R"({"sid":"oSO0OpakMV_3jnilAAAA"})";
        QTest::newRow("connect reply, main namespace, extra keys")
            << R"(0{"sid":"a","pid":"b"})" << 0 << "/" << -1LL << 0 << "<null>"
            << "[]"
            << R"({"pid":"b","sid":"a"})";
        QTest::newRow("connect without payload") << "0/updates," << 0 << "/updates" << -1LL << 0 << "<null>"
                                                 << "[]"
                                                 << "<undefined>";
        // The comma after the namespace may be missing when nothing follows. The name then runs to
        // the end of the text, and the result is the same as in the next row.
        QTest::newRow("namespace without comma") << "1/updates" << 1 << "/updates" << -1LL << 0 << "<null>"
                                                 << "[]"
                                                 << "<undefined>";
        QTest::newRow("server disconnect") << "1/updates," << 1 << "/updates" << -1LL << 0 << "<null>"
                                           << "[]"
                                           << "<undefined>";
        QTest::newRow("object payload") << R"(2/updates,["item_added",{"id":7,"title":"hello"}])" << 2 << "/updates"
                                        << -1LL << 0 << "item_added"
                                        << R"([{"id":7,"title":"hello"}])"
                                        << "<undefined>";
        QTest::newRow("text payload, main namespace") << R"(2["status","ready"])" << 2 << "/" << -1LL << 0 << "status"
                                                      << R"(["ready"])"
                                                      << "<undefined>";
        QTest::newRow("several arguments")
            << R"(2/e,["x",1,"two",null,[3],{"four":true}])" << 2 << "/e" << -1LL << 0 << "x"
            << R"([1,"two",null,[3],{"four":true}])"
            << "<undefined>";
        QTest::newRow("no arguments") << R"(2/e,["ping-me"])" << 2 << "/e" << -1LL << 0 << "ping-me"
                                      << "[]"
                                      << "<undefined>";
        // Payloads go through one conversion buffer kept between packets: a long one, then a
        // shorter one (the rows after these), must each be read on their own.
        const QString longText = QStringLiteral(u"Grüße 😀 ").repeated(50000);
        QTest::newRow("payload needing a buffer of over a megabyte")
            << QStringLiteral("2/e,[\"m\",\"") + longText + QStringLiteral("\"]") << 2 << "/e" << -1LL << 0 << "m"
            << QStringLiteral("[\"") + longText + QStringLiteral("\"]") << "<undefined>";
        // Half of a surrogate pair has no UTF-8 form. It is read as '?' and the rest of the text
        // is kept, so one bad character does not cost the packet.
        QTest::newRow("lone surrogate read as '?'")
            << QStringLiteral("2/e,[\"m\",\"a") + QChar(0xD800) + QStringLiteral("b\"]") << 2 << "/e" << -1LL << 0
            << "m"
            << R"(["a?b"])"
            << "<undefined>";
        QTest::newRow("ack id") << R"(2/updates,12["item_added",{"id":7}])" << 2 << "/updates" << 12LL << 0
                                << "item_added"
                                << R"([{"id":7}])"
                                << "<undefined>";
        // With the main namespace nothing stands between the type and the ack id, so 2345 is type
        // 2 with id 345. Only the first digit may be taken as the type.
        QTest::newRow("ack id, main namespace") << R"(2345["a"])" << 2 << "/" << 345LL << 0 << "a"
                                                << "[]"
                                                << "<undefined>";
        // Socket.IO lets an event have a number for a name. It arrives as the text 42, so handlers
        // can subscribe to it like to any other name.
        QTest::newRow("numeric event name") << R"(2/e,[42,"x"])" << 2 << "/e" << -1LL << 0 << "42"
                                            << R"(["x"])"
                                            << "<undefined>";
        QTest::newRow("non-ASCII kept") << QStringLiteral(u"2/e,[\"m\",\"Grüße ✓ 😀\"]") << 2 << "/e" << -1LL << 0 << "m"
                                        << QStringLiteral(u"[\"Grüße ✓ 😀\"]") << "<undefined>";
        QTest::newRow("whitespace around JSON") << "2/e, [ \"m\" , 1 ] " << 2 << "/e" << -1LL << 0 << "m"
                                                << "[1]"
                                                << "<undefined>";
        // A bare event is not malformed. It comes back with a null name, and the client drops it
        // without ending the connection, as malformedInput_data() expects.
        QTest::newRow("event without payload") << "2/e," << 2 << "/e" << -1LL << 0 << "<null>"
                                               << "[]"
                                               << "<undefined>";
        QTest::newRow("ack") << R"(3/e,5["ok"])" << 3 << "/e" << 5LL << 0 << "<null>"
                             << R"(["ok"])"
                             << "<undefined>";
        QTest::newRow("refusal with data") << R"(4/updates,{"message":"unauthorized","data":{"reason":"x"}})" << 4
                                           << "/updates" << -1LL << 0 << "<null>"
                                           << "[]"
                                           << R"({"data":{"reason":"x"},"message":"unauthorized"})";
        QTest::newRow("refusal as a bare string")
            << R"(4/updates,"Not authorized")" << 4 << "/updates" << -1LL << 0 << "<null>"
            << "[]"
            << R"("Not authorized")";
        QTest::newRow("binary event") << R"(51-/e,["blob",{"_placeholder":true,"num":0}])" << 5 << "/e" << -1LL << 1
                                      << "blob"
                                      << R"([{"_placeholder":true,"num":0}])"
                                      << "<undefined>";
        // Type 5, two attachments, no namespace, ack id 7. The placeholder stays among the
        // arguments as plain JSON, and its num is not checked against the count: the decoder sees
        // only the header, while the attachments follow as binary frames of their own.
        QTest::newRow("binary event, ack id, main namespace")
            << R"(52-7["b",{"_placeholder":true,"num":1}])" << 5 << "/" << 7LL << 2 << "b"
            << R"([{"_placeholder":true,"num":1}])"
            << "<undefined>";
        QTest::newRow("binary ack") << R"(61-/e,3[{"_placeholder":true,"num":0}])" << 6 << "/e" << 3LL << 1 << "<null>"
                                    << R"([{"_placeholder":true,"num":0}])"
                                    << "<undefined>";
    }

    void decodesPacket()
    {
        QFETCH(QString, wire);
        QFETCH(int, type);
        QFETCH(QString, nsp);
        QFETCH(qint64, ackId);
        QFETCH(int, attachments);
        QFETCH(QString, event);
        QFETCH(QString, arguments);
        QFETCH(QString, data);

        const socketio::Packet packet = socketio::decodePacket(wire);
        QCOMPARE(static_cast<int>(packet.type), type);
        QCOMPARE(packet.nsp.toString(), nsp);
        QCOMPARE(packet.ackId, ackId);
        QCOMPARE(packet.attachments, attachments);
        // A null name means that the packet carries no event. QString treats null and empty as
        // equal, so the marker is needed to tell a missing name from an empty one.
        QCOMPARE(packet.event.isNull() ? QStringLiteral("<null>") : packet.event, event);
        QCOMPARE(compact(packet.arguments), arguments);
        QCOMPARE(compact(packet.data), data);
    }

    void refusesPacket_data()
    {
        QTest::addColumn<QString>("wire");
        QTest::newRow("empty") << "";
        QTest::newRow("unknown type") << R"(7/e,["x"])";
        QTest::newRow("letter type") << R"(x["x"])";
        QTest::newRow("unparsable JSON") << R"(2/e,["x",)";
        QTest::newRow("garbage after JSON") << R"(2/e,["x",1]zz)";
        QTest::newRow("event payload is an object") << R"(2/e,{"x":1})";
        QTest::newRow("event payload is a string") << R"(2/e,"x")";
        QTest::newRow("event payload is empty") << "2/e,[]";
        QTest::newRow("event name is an object") << R"(2/e,[{"a":1},2])";
        QTest::newRow("event name is null") << "2/e,[null]";
        // These names belong to Socket.IO itself. A packet that uses one as an event name is
        // malformed as a whole, since delivering it would look to a handler like a change of the
        // connection.
        QTest::newRow("reserved name connect") << R"(2/e,["connect"])";
        QTest::newRow("reserved name disconnect") << R"(2/e,["disconnect",1])";
        QTest::newRow("reserved name newListener") << R"(2/e,["newListener"])";
        QTest::newRow("disconnect with payload") << R"(1/e,{"x":1})";
        QTest::newRow("connect payload is an array") << R"(0/e,["sid"])";
        QTest::newRow("connect error payload is an array") << "4/e,[1]";
        QTest::newRow("connect error payload is a number") << "4/e,-5";
        QTest::newRow("connect error payload is true") << "4/e,true";
        // Put inside brackets to be parsed, this payload becomes the valid array ["a","b"], so a
        // reader that wraps bare strings also has to make sure that there is just one element. In
        // the next row the payload closes such a bracket itself and opens another.
        QTest::newRow("connect error, two strings") << R"(4/e,"a","b")";
        QTest::newRow("connect error, string breaking out") << R"(4/e,"a"],["b")";
        QTest::newRow("ack payload is an object") << R"(3/e,5{"x":1})";
        QTest::newRow("attachments without dash") << R"(51/e,["x"])";
        QTest::newRow("attachments not a number") << R"(5x-/e,["x"])";
        QTest::newRow("attachments missing") << R"(5-/e,["x"])";
        QTest::newRow("too many attachments") << R"(511-/e,["x"])";
        // The count 123456789012 is beyond 32 bits, so it has to be bounded while the digits are
        // read. Wrapped around, it could pass for a small valid count.
        QTest::newRow("endless attachment count") << R"(5123456789012-/e,["x"])";
        // 12345678901234567890 is larger than the highest qint64, 9223372036854775807. The packet
        // is refused, where a wrapped id could name some other ack.
        QTest::newRow("ack id beyond range") << R"(2/e,12345678901234567890["x"])";
    }

    void refusesPacket()
    {
        QFETCH(QString, wire);
        // FormatError is the one exception type accepted here. Anything else thrown, or no
        // exception, fails the row.
        QVERIFY_THROWS_EXCEPTION(FormatError, socketio::decodePacket(wire));
    }

    // Payloads the client does not take: an event or ack comes back refused, with what is needed
    // to drop it alone; anything malformed, or another type, is still a format error.
    void refusesPayload_data()
    {
        QTest::addColumn<QString>("wire");
        // -1 means no bound. The deep rows use it so that their refusal can only come from the
        // nesting, while the large rows set 100 bytes and stay flat.
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("refusal"); // "<format error>" when the packet is refused whole
        QTest::addColumn<QString>("event");
        QTest::addColumn<int>("attachments");

        const QString deep = nested(kTooDeep);
        const QString error = QStringLiteral("<format error>");
        const QString tooDeep = QStringLiteral("nested deeper than the JSON reader goes");
        const QString tooLarge = QStringLiteral("larger than 100 bytes");
        const QString placeholder = QStringLiteral(R"({"_placeholder":true,"num":0})");
        const QString long120 = QString(120, u'z');

        QTest::newRow("deep event") << QStringLiteral(R"(2/e,["deep",1,%1])").arg(deep) << -1LL << tooDeep << "deep"
                                    << 0;
        // The JSON reader gives up on such a text, yet the packet may be refused as too deep only
        // if the rest of it is well-formed. This row has escapes, an exponent, literals and stray
        // blanks that the check must accept, and the escaped name has to come out as de"epé.
        QTest::newRow("deep event, well-formed JSON of every kind")
            << QStringLiteral("2/e, [ \"de\\\"ep\\u00e9\" , {\"a\": [true, false, null, -1.5e+3, 0, \"\\\\\"]}, %1 ] ")
                   .arg(deep)
            << -1LL << tooDeep << text("de\"epé") << 0;
        QTest::newRow("deep event, numeric name")
            << QStringLiteral("2/e,[42,%1]").arg(deep) << -1LL << tooDeep << "42" << 0;
        QTest::newRow("deep binary event")
            << QStringLiteral(R"(51-/e,["blob",%1,%2])").arg(placeholder, deep) << -1LL << tooDeep << "blob" << 1;
        QTest::newRow("deep ack") << QStringLiteral("3/e,5[%1]").arg(deep) << -1LL << tooDeep << "<null>" << 0;
        QTest::newRow("deep inside an object")
            << QStringLiteral(R"(2/e,["o",{"a":{"b":%1}}])").arg(deep) << -1LL << tooDeep << "o" << 0;
        // One missing bracket turns the refusal into a format error. The text therefore has to be
        // checked to its very end, beyond the point where the nesting is already too deep.
        QTest::newRow("deep, one bracket short")
            << QStringLiteral(R"(2/e,["x",%1)").arg(deep) << -1LL << error << "" << 0;
        QTest::newRow("deep, garbage after")
            << QStringLiteral(R"(2/e,["x",%1]zz)").arg(deep) << -1LL << error << "" << 0;
        QTest::newRow("deep, broken inside")
            << QStringLiteral(R"(2/e,["x",%1,{"a" 1}])").arg(deep) << -1LL << error << "" << 0;
        QTest::newRow("deep, mismatched bracket")
            << QStringLiteral(R"(2/e,["x",[{"a":%1]])").arg(deep) << -1LL << error << "" << 0;
        // The first element is itself an array, so there is no event name to report and nothing to
        // drop by name. That makes it malformed and not merely too deep.
        QTest::newRow("deep, named by an array") << QStringLiteral("2/e,%1").arg(deep) << -1LL << error << "" << 0;
        QTest::newRow("deep, reserved name")
            << QStringLiteral(R"(2/e,["connect",%1])").arg(deep) << -1LL << error << "" << 0;
        // Only events and acks can be dropped alone. Without its connect reply a client has no
        // session, so a reply that cannot be read is an error.
        QTest::newRow("deep connect reply")
            << QStringLiteral(R"(0/e,{"sid":"a","x":%1})").arg(deep) << -1LL << error << "" << 0;

        QTest::newRow("large event") << QStringLiteral(R"(2/e,["big","%1"])").arg(long120) << 100LL << tooLarge << "big"
                                     << 0;
        QTest::newRow("large event, escaped name")
            << QStringLiteral("2/e,[\"b\\u0069g\",\"%1\"]").arg(long120) << 100LL << tooLarge << "big" << 0;
        // 60 characters, 120 bytes: the bound is in bytes.
        QTest::newRow("large in UTF-8 only")
            << QStringLiteral(R"(2/e,["big","%1"])").arg(QString(60, QChar(0xe9))) << 100LL << tooLarge << "big" << 0;
        // The attachment count is reported for a refused packet too. The client has to skip that
        // many binary frames behind it, or it would meet them later without a header.
        QTest::newRow("large binary event") << QStringLiteral(R"(51-/e,["blob",%1,"%2"])").arg(placeholder, long120)
                                            << 100LL << tooLarge << "blob" << 1;
        QTest::newRow("large ack") << QStringLiteral(R"(3/e,5["%1"])").arg(long120) << 100LL << tooLarge << "<null>"
                                   << 0;
        // The size does not excuse the name: a reserved name in a payload that is too large is
        // still a format error.
        QTest::newRow("large, reserved name")
            << QStringLiteral(R"(2/e,["disconnect","%1"])").arg(long120) << 100LL << error << "" << 0;
        QTest::newRow("large, not an array")
            << QStringLiteral(R"(2/e,{"big":"%1"})").arg(long120) << 100LL << error << "" << 0;
        QTest::newRow("large connect reply")
            << QStringLiteral(R"(0/e,{"sid":"%1"})").arg(long120) << 100LL << error << "" << 0;
    }

    void refusesPayload()
    {
        QFETCH(QString, wire);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, refusal);
        QFETCH(QString, event);
        QFETCH(int, attachments);

        // The marker in the table stands for a packet that is refused whole, by exception. The
        // other rows expect a packet that comes back with its refusal filled in and no arguments.
        if (refusal == u"<format error>") {
            QVERIFY_THROWS_EXCEPTION(FormatError, socketio::decodePacket(wire, maxBytes));
            return;
        }
        const socketio::Packet packet = socketio::decodePacket(wire, maxBytes);
        QCOMPARE(packet.refusal, refusal);
        QCOMPARE(packet.event.isNull() ? QStringLiteral("<null>") : packet.event, event);
        QCOMPARE(packet.attachments, attachments);
        QCOMPARE(packet.arguments, QJsonArray {});
    }

    void payloadBoundIsInclusive_data()
    {
        QTest::addColumn<QString>("wire");
        // All three rows have 80 bytes of text, made from 80, 40 or 20 characters. With the 12
        // bytes around it the packet has 92 bytes, so it passes with a bound of 92 and is refused
        // with 91. Counting characters or UTF-16 units would go wrong in the second and third
        // rows.
        const QString twoByteCharacters = QString(40, QChar(0xe9));
        QTest::newRow("ASCII") << QStringLiteral(R"(2/e,["m","%1"])").arg(QString(80, u'z'));
        QTest::newRow("two bytes a character") << QStringLiteral(R"(2/e,["m","%1"])").arg(twoByteCharacters);
        QTest::newRow("four bytes a pair")
            << QStringLiteral(R"(2/e,["m","%1"])").arg(QStringLiteral(u"😀").repeated(20));
    }

    void payloadBoundIsInclusive()
    {
        QFETCH(QString, wire);
        const qint64 bytes = wire.toUtf8().size();
        // utf8Size() has to agree with a real conversion, because the bound is compared with what
        // it counts.
        QCOMPARE(socketio::utf8Size(wire), bytes);
        const socketio::Packet packet = socketio::decodePacket(wire, bytes);
        QVERIFY(packet.refusal.isEmpty());
        QCOMPARE(packet.arguments.size(), 1);
        QVERIFY(!socketio::decodePacket(wire, bytes - 1).refusal.isEmpty());
    }

    void encodesNamespaceMessages_data()
    {
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<QJsonObject>("auth");
        QTest::addColumn<QString>("connect");
        QTest::addColumn<QString>("disconnect");
        // The leading 4 marks an engine message, and 0 or 1 after it is connect or disconnect. The
        // main namespace drops both its name and the comma, so 40 is followed by the JSON at once.
        // Empty auth is still sent, as {}.
        QTest::newRow("namespace with token") << "/updates" << tokenAuth() << R"(40/updates,{"token":"s3cr3t"})"
                                              << "41/updates,";
        QTest::newRow("main namespace with token") << "/" << tokenAuth() << R"(40{"token":"s3cr3t"})"
                                                   << "41";
        QTest::newRow("no auth") << "/email" << QJsonObject {} << "40/email,{}"
                                 << "41/email,";
    }

    void encodesNamespaceMessages()
    {
        QFETCH(QString, nsp);
        QFETCH(QJsonObject, auth);
        QFETCH(QString, connect);
        QFETCH(QString, disconnect);
        QCOMPARE(socketio::connectMessage(nsp, auth), connect);
        QCOMPARE(socketio::disconnectMessage(nsp), disconnect);
    }

    // One burst of an import: 10,000 event messages as the server writes them.
    void decodeImportBurst_benchmark()
    {
        QStringList messages;
        const QString body(400, u'x');
        for (int i = 0; i < 10000; ++i) {
            messages.append(
                QStringLiteral(R"(2/email,["imported-email",{"id":"m%1","seq":%1,"subject":"Message %1","body":"%2"}])")
                    .arg(i)
                    .arg(body));
        }
        // The benchmark body may run many times, so the sum is set back inside it. The numbers 0
        // to 9999 add up to 49,995,000. The check shows that every message was really decoded, and
        // using the result keeps the work from being optimised away.
        qint64 total = 0;
        QBENCHMARK
        {
            total = 0;
            for (const QString &message : messages)
                total += socketio::decodePacket(message).arguments.first().toObject().value(u"seq").toInteger();
        }
        QCOMPARE(total, 9999LL * 10000 / 2);
    }

    // ---- against the Socket.IO server ------------------------------------------------------------

    void joinsNamespaceWithAuth()
    {
        SocketIoClient client(m_peer->address(QStringLiteral("/updates")), quickOptions());
        QSignalSpy connected(&client, &SocketIoClient::connected);
        // isActive() says that the client wants a connection and turns true with
        // connectToServer(), before a byte has been exchanged. isConnected() waits for the
        // server's reply to the CONNECT.
        QVERIFY(!client.isActive());
        client.connectToServer();
        QVERIFY(client.isActive());
        QVERIFY(connected.wait());
        QVERIFY(client.isConnected());

        const QJsonObject join = m_peer->joinOf(client.sessionId());
        QCOMPARE(join.value(QStringLiteral("nsp")).toString(), QStringLiteral("/updates"));
        QCOMPARE(join.value(QStringLiteral("auth")).toObject(), tokenAuth());
        // Nothing but this namespace on the connection: the server's sockets on that engine.
        const QJsonValue engine = join.value(QStringLiteral("engine"));
        QVERIFY(engine.isString());
        // The engine id stands for one WebSocket, and each namespace joined on it makes a
        // "connect" report. More than one would mean that the client had joined another namespace
        // as well, such as the main one.
        QCOMPARE(m_peer->count(QStringLiteral("connect"), { { QStringLiteral("engine"), engine } }), 1);
    }

    void oneConnectionPerClient()
    {
        const QUrl address = m_peer->address(QStringLiteral("/public"));
        // Both clients use the same address but different tokens, so a connection shared between
        // them would show in two ways: equal engine ids, or one token in both joins.
        SocketIoClient first(address, quickOptions(tokenAuth(QStringLiteral("first"))));
        SocketIoClient second(address, quickOptions(tokenAuth(QStringLiteral("second"))));
        QSignalSpy firstConnected(&first, &SocketIoClient::connected);
        QSignalSpy secondConnected(&second, &SocketIoClient::connected);
        first.connectToServer();
        second.connectToServer();
        // wait() returns only for a signal that comes after the call. Waiting for one client spins
        // the loop for both, so the other may have connected by then and a plain wait() would time
        // out. The count is checked first for that reason, here and in similar lines below.
        QVERIFY(firstConnected.count() == 1 || firstConnected.wait());
        QVERIFY(secondConnected.count() == 1 || secondConnected.wait());

        const QJsonObject a = m_peer->joinOf(first.sessionId());
        const QJsonObject b = m_peer->joinOf(second.sessionId());
        QCOMPARE(a.value(QStringLiteral("auth")).toObject(), tokenAuth(QStringLiteral("first")));
        QCOMPARE(b.value(QStringLiteral("auth")).toObject(), tokenAuth(QStringLiteral("second")));
        QVERIFY(a.value(QStringLiteral("engine")).isString());
        QVERIFY(a.value(QStringLiteral("engine")) != b.value(QStringLiteral("engine")));
    }

    void refusedNamespace_data()
    {
        QTest::addColumn<QString>("nsp");
        QTest::addColumn<QJsonObject>("auth");
        QTest::addColumn<QJsonObject>("error");

        const QJsonObject unauthorized { { QStringLiteral("message"), QStringLiteral("unauthorized") },
            { QStringLiteral("data"), QJsonObject { { QStringLiteral("reason"), QStringLiteral("bad token") } } } };
        QTest::newRow("wrong token") << "/updates" << tokenAuth(QStringLiteral("stale")) << unauthorized;
        QTest::newRow("no auth at all") << "/updates" << QJsonObject {} << unauthorized;
        QTest::newRow("unknown namespace")
            << "/nosuch" << tokenAuth()
            << QJsonObject { { QStringLiteral("message"), QStringLiteral("Invalid namespace") } };
    }

    void refusedNamespace()
    {
        QFETCH(QString, nsp);
        QFETCH(QJsonObject, auth);
        QFETCH(QJsonObject, error);

        // The peer is shared and has connections of earlier tests in its list, so the test
        // compares with the count from before this client existed.
        const qsizetype enginesBefore = m_peer->count(QStringLiteral("engine-open"));
        SocketIoClient client(m_peer->address(nsp), quickOptions(auth));
        QSignalSpy refused(&client, &SocketIoClient::connectError);
        QSignalSpy attempts(&client, &SocketIoClient::reconnectAttempt);
        QSignalSpy connected(&client, &SocketIoClient::connected);
        client.connectToServer();
        QVERIFY(refused.wait());
        QCOMPARE(refused.first().first().value<QJsonValue>().toObject(), error);
        QVERIFY(!client.isActive());
        QVERIFY(!client.isConnected());

        // A refusal is final: the connection is closed and never tried again (the back-off here
        // would retry within 200 ms).
        QTRY_COMPARE(m_peer->count(QStringLiteral("engine-open")), enginesBefore + 1);
        // No other client connects while this test runs, so the last opened engine is the one of
        // this client. Its id is needed to look for the matching close.
        const QJsonValue engine = m_peer->reports(QStringLiteral("engine-open")).last().value(QStringLiteral("engine"));
        QTRY_COMPARE(m_peer->count(QStringLiteral("engine-close"), { { QStringLiteral("engine"), engine } }), 1);
        // 600 ms is three times the longest back-off set in quickOptions(). The count of opened
        // engines is compared once more afterwards, in case a connection was made without an
        // attempt being announced.
        QVERIFY(!attempts.wait(600));
        QCOMPARE(connected.count(), 0);
        QCOMPARE(m_peer->count(QStringLiteral("engine-open")), enginesBefore + 1);
    }

    void deliversEvents_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QJsonArray>("args"); // as the server emits them ({"$binary": ...} is a Buffer)
        QTest::addColumn<QJsonObject>("how");
        QTest::addColumn<bool>("delivered");

        QTest::newRow("object payload") << "item" << json(R"([{"id":7,"title":"hello","tags":["a","b"]}])")
                                        << QJsonObject {} << true;
        QTest::newRow("text payload") << "item" << json(R"(["ready"])") << QJsonObject {} << true;
        QTest::newRow("several arguments")
            << "item" << json(R"([1,"two",{"three":3},[4],null,true,2.5])") << QJsonObject {} << true;
        QTest::newRow("no arguments") << "item" << QJsonArray {} << QJsonObject {} << true;
        QTest::newRow("non-ASCII text") << "item" << QJsonArray { QStringLiteral(u"Grüße ✓ 😀 \"quoted\" \\ / \n") }
                                        << QJsonObject {} << true;
        QTest::newRow("large object") << "item"
                                      << QJsonArray { QJsonObject {
                                             { QStringLiteral("body"), QString(300000, u'y') } } }
                                      << QJsonObject {} << true;
        QTest::newRow("numeric event name")
            << "42" << json(R"(["n"])") << QJsonObject { { QStringLiteral("numericName"), true } } << true;
        QTest::newRow("server asks for an ack")
            << "item" << json(R"([{"id":1}])") << QJsonObject { { QStringLiteral("ack"), true } } << true;
        // An event with binary data is left out entirely. Delivering it would hand placeholders to
        // the handler in place of the data, and its attachments must not disturb the marker event
        // behind it.
        QTest::newRow("binary payload skipped")
            << "item" << json(R"([{"$binary":"AAECAw=="},"x"])") << QJsonObject {} << false;
        QTest::newRow("several attachments skipped")
            << "item" << json(R"([{"$binary":"AA=="},{"nested":{"$binary":"AQI="}},{"$binary":""}])") << QJsonObject {}
            << false;
    }

    void deliversEvents()
    {
        QFETCH(QString, event);
        QFETCH(QJsonArray, args);
        QFETCH(QJsonObject, how);
        QFETCH(bool, delivered);

        SocketIoClient client(m_peer->address(QStringLiteral("/updates")), quickOptions());
        QObject context;
        Delivered got;
        got.listen(client, &context, { event, QStringLiteral("marker") });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        client.connectToServer();
        QVERIFY(connected.wait());

        QJsonObject extra = how;
        // numericName is a note to this test and no field of the peer's command, so it is taken
        // out. The name goes out as the JSON number 42, while the handler is subscribed to the
        // text "42".
        if (how.value(QStringLiteral("numericName")).toBool()) {
            extra.remove(QStringLiteral("numericName"));
            extra.insert(QStringLiteral("event"), event.toInt());
        }
        QVERIFY2(emitTo(*m_peer, client, event, args, extra), qPrintable(m_peer->failure()));
        // The marker follows the event on the same connection. Once it is there, the event has had
        // its chance, so a missing event means that it was skipped and not that it is late.
        QVERIFY(emitTo(*m_peer, client, QStringLiteral("marker"), { 1 }));
        QTRY_COMPARE(got.of(QStringLiteral("marker")).size(), 1);

        QCOMPARE(got.of(event), delivered ? QList<QJsonArray> { args } : QList<QJsonArray> {});
        QCOMPARE(got.names.last(), QStringLiteral("marker"));
        QCOMPARE(disconnected.count(), 0);
        QVERIFY(client.isConnected());
        // Nothing is ever acknowledged.
        QCOMPARE(m_peer->count(QStringLiteral("ack"), { { QStringLiteral("sid"), client.sessionId() } }), 0);
    }

    void mainNamespace()
    {
        SocketIoClient client(m_peer->address(QString()), quickOptions());
        QObject context;
        Delivered got;
        got.listen(client, &context, { QStringLiteral("status") });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        client.connectToServer();
        QVERIFY(connected.wait());
        // The address has no path at all, and the name is filled in as "/". The peer's own report
        // of the join is compared as well, since the client could show one name and send another.
        QCOMPARE(client.nameSpace(), QStringLiteral("/"));
        QCOMPARE(m_peer->joinOf(client.sessionId()).value(QStringLiteral("nsp")).toString(), QStringLiteral("/"));
        QVERIFY(emitTo(*m_peer, client, QStringLiteral("status"), { QStringLiteral("ready") }));
        QTRY_COMPARE(got.of(QStringLiteral("status")), QList<QJsonArray> { QJsonArray { QStringLiteral("ready") } });
    }

    void handlersByNameAndContext()
    {
        SocketIoClient client(m_peer->address(QStringLiteral("/updates")), quickOptions());
        auto first = std::make_unique<QObject>();
        auto second = std::make_unique<QObject>();
        QStringList calls;
        // Two contexts subscribe to one name and are called in the order of subscription. The null
        // context belongs to no object, so ending the other contexts must leave it alone. "itemx"
        // begins like "item" and must stay quiet: names are matched whole.
        client.on(QStringLiteral("item"), first.get(),
            [&](const QJsonArray &a) { calls << QStringLiteral("first ") + compact(a); });
        client.on(QStringLiteral("item"), second.get(),
            [&](const QJsonArray &a) { calls << QStringLiteral("second ") + compact(a); });
        client.on(QStringLiteral("other"), nullptr,
            [&](const QJsonArray &a) { calls << QStringLiteral("other ") + compact(a); });
        client.on(
            QStringLiteral("itemx"), first.get(), [&](const QJsonArray &) { calls << QStringLiteral("wrong name"); });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        client.connectToServer();
        QVERIFY(connected.wait());

        QVERIFY(emitTo(*m_peer, client, QStringLiteral("item"), { 1 }));
        QVERIFY(emitTo(*m_peer, client, QStringLiteral("unheard"), { 2 }));
        QVERIFY(emitTo(*m_peer, client, QStringLiteral("other"), { 3 }));
        // The third event is the last one sent and "unheard" went out before it, so three calls
        // mean that the unheard event has already passed without a call.
        QTRY_COMPARE(calls.size(), 3);
        QCOMPARE(calls, (texts("first [1]", "second [1]", "other [3]")));

        second.reset(); // its subscription ends with it
        QVERIFY(emitTo(*m_peer, client, QStringLiteral("item"), { 4 }));
        QVERIFY(emitTo(*m_peer, client, QStringLiteral("other"), { 5 }));
        QTRY_COMPARE(calls.size(), 5);
        QCOMPARE(calls.mid(3), (texts("first [4]", "other [5]")));
    }

    void handlerExceptionIsContained()
    {
        LogCapture log;
        SocketIoClient client(m_peer->address(QStringLiteral("/updates")), quickOptions());
        QList<int> seen;
        // Event 1 breaks the first handler, and the second still records 1. Event 2 gives -2 and 2
        // before the third handler throws an int. Event 3 gives -3 and 3. An exception thus costs
        // only its own handler: not the handlers after it, not the next event and not the
        // connection.
        client.on(QStringLiteral("item"), nullptr, [&](const QJsonArray &a) {
            if (a.first().toInt() == 1)
                throw std::runtime_error("handler broke");
            seen << -a.first().toInt();
        });
        client.on(QStringLiteral("item"), nullptr, [&](const QJsonArray &a) { seen << a.first().toInt(); });
        client.on(QStringLiteral("item"), nullptr, [&](const QJsonArray &a) {
            if (a.first().toInt() == 2)
                throw 42; // not even an exception class
        });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        client.connectToServer();
        QVERIFY(connected.wait());

        for (int i = 1; i <= 3; ++i)
            QVERIFY(emitTo(*m_peer, client, QStringLiteral("item"), { i }));
        QTRY_COMPARE(seen.size(), 5);
        QCOMPARE(seen, (QList<int> { 1, -2, 2, -3, 3 }));
        QVERIFY(log.contains(QStringLiteral("handler broke")));
        QCOMPARE(disconnected.count(), 0);
        QCOMPARE(connected.count(), 1);
    }

    // A burst arrives whole and in order, and the event loop gets its turns while it is taken in:
    // with every event taking 50 us, one turn takes in no more than two delivery slices hold. Two,
    // because this test's own 0 ms timer keeps the timers due: a socket read's slice and the queued
    // slice it starts then run in the same pass of the loop before that timer counts a turn.
    void importBurstArrivesInOrder()
    {
        SocketIoClient client(m_peer->address(QStringLiteral("/updates")), quickOptions());
        int next = 0;
        bool inOrder = true;
        int ended = -1;
        int thisTurn = 0;
        int mostInOneTurn = 0;
        QTimer turns;
        turns.setInterval(0);
        connect(&turns, &QTimer::timeout, &client, [&] {
            // The timer fires once per pass of the event loop, so it cuts the deliveries into
            // turns: it keeps the highest count so far and starts the next turn from zero.
            mostInOneTurn = std::max(mostInOneTurn, thisTurn);
            thisTurn = 0;
        });
        client.on(QStringLiteral("imported-email"), nullptr, [&](const QJsonArray &a) {
            const QJsonObject email = a.first().toObject();
            // Once false, the flag stays false. Checking by flag keeps the handler cheap, where
            // thousands of comparisons through the test framework would disturb the timing.
            inOrder = inOrder && a.size() == 1 && email.value(QStringLiteral("seq")).toInt() == next
                && email.value(QStringLiteral("id")).toString() == QStringLiteral("m") + QString::number(next);
            ++next;
            ++thisTurn;
            QElapsedTimer busy;
            busy.start();
            // Work of a known length makes the slice measurable: at 50 us an event, 20 events fill
            // a millisecond. With an empty handler the number of events in a slice would depend on
            // the speed of the machine.
            while (busy.nsecsElapsed() < 50'000) {
            }
        });
        client.on(QStringLiteral("burst-end"), nullptr, [&](const QJsonArray &a) { ended = a.first().toInt(); });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        client.connectToServer();
        QVERIFY(connected.wait());

        // The timer starts only when the client is connected, so turns of the handshake do not
        // count.
        turns.start();
        QVERIFY(commandFor(*m_peer, client, QStringLiteral("burst"),
            { { QStringLiteral("event"), QStringLiteral("imported-email") }, { QStringLiteral("count"), 10000 } }));
        QTRY_COMPARE_WITH_TIMEOUT(ended, 10000, 20000);
        // The last deliveries may have come after the timer's last shot, so their turn is added by
        // hand.
        mostInOneTurn = std::max(mostInOneTurn, thisTurn);
        QCOMPARE(next, 10000);
        QVERIFY(inOrder);
        QVERIFY(client.isConnected());
        // The bound is two slices at 20 events per millisecond, plus 40 events of slack. A slice
        // of 5 ms, for instance, would hold 100 events and the bound would be 240. Delivering all
        // 10,000 in one turn would block the loop for half a second.
        QVERIFY2(mostInOneTurn <= 2 * SocketIoClient::kDeliverySliceMs * 1000 / 50 + 40, qPrintable(QString::number(mostInOneTurn)));
    }

    void handlerSpinningALoopDuringABurst_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("bodySize");
        QTest::newRow("small records") << 5000 << 400;
        // 40 M characters, more than one block of waiting text holds: no block may be filled
        // again or freed while packets in it wait or are being taken in.
        QTest::newRow("records that fill blocks") << 2000 << 20000;
    }

    // A handler may spin an event loop while packets wait behind its own: those read meanwhile
    // wait behind them too, and every one arrives whole and in the order it came.
    void handlerSpinningALoopDuringABurst()
    {
        QFETCH(int, count);
        QFETCH(int, bodySize);
        SocketIoClient client(m_peer->address(QStringLiteral("/updates")), quickOptions());
        QList<int> started;
        int ended = -1;
        int wrongBodies = 0;
        client.on(QStringLiteral("imported-email"), nullptr, [&](const QJsonArray &a) {
            const QJsonObject record = a.first().toObject();
            const int seq = record.value(QStringLiteral("seq")).toInt();
            // Each record carries its number twice and a body of known length. If its text were
            // overwritten while it waited, the id or the length would no longer fit.
            if (record.value(QStringLiteral("id")).toString() != u'm' + QString::number(seq)
                || record.value(QStringLiteral("body")).toString().size() != bodySize)
                ++wrongBodies;
            // The number is noted before the nested loop runs. Should that loop deliver later
            // records, this one still has to stand in front of them in the list.
            started.append(seq);
            QElapsedTimer busy;
            busy.start();
            while (busy.nsecsElapsed() < 50'000) {
            }
            // Every 500th record, beginning with 0, spins a loop of its own for about a
            // millisecond: ten times with 5000 records, four times with 2000. Socket reads and
            // queued deliveries can run inside it while this handler has not returned.
            if (seq % 500 == 0) {
                QEventLoop loop;
                QTimer::singleShot(1, &loop, &QEventLoop::quit);
                loop.exec();
            }
        });
        client.on(QStringLiteral("burst-end"), nullptr, [&](const QJsonArray &a) { ended = a.first().toInt(); });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        client.connectToServer();
        QVERIFY(connected.wait());

        QVERIFY(commandFor(*m_peer, client, QStringLiteral("burst"),
            { { QStringLiteral("event"), QStringLiteral("imported-email") }, { QStringLiteral("count"), count },
              { QStringLiteral("size"), bodySize } }));
        QTRY_COMPARE_WITH_TIMEOUT(ended, count, 20000);
        // The end marker carries the count the server sent. Comparing it with the records
        // received, and each record with its place, rules out losses, duplicates and swaps
        // together.
        QCOMPARE(started.size(), count);
        for (int i = 0; i < started.size(); ++i)
            QCOMPARE(started.at(i), i);
        QCOMPARE(wrongBodies, 0);
        QVERIFY(client.isConnected());
    }

    void closeCause_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("closeToo");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("reconnects");

        // Ending the namespace is a decision of the server, so the client stays away until it is
        // started by hand. In the last row only the transport is lost, and the client comes back
        // by itself.
        QTest::newRow("server ends the namespace") << "disconnect" << false << "io server disconnect" << false;
        QTest::newRow("server ends namespace and connection")
            << "disconnect" << true << "io server disconnect" << false;
        QTest::newRow("server closes the connection") << "close-transport" << false << "transport close" << true;
    }

    void closeCause()
    {
        QFETCH(QString, command);
        QFETCH(bool, closeToo);
        QFETCH(QString, reason);
        QFETCH(bool, reconnects);

        SocketIoClient client(m_peer->address(QStringLiteral("/updates")), quickOptions());
        Delivered got;
        got.listen(client, &client, { QStringLiteral("item") });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        QSignalSpy attempts(&client, &SocketIoClient::reconnectAttempt);
        client.connectToServer();
        QVERIFY(connected.wait());
        // The client clears its session id when it is disconnected, so the id is kept here to find
        // the first join among the reports.
        const QString firstSid = client.sessionId();

        QVERIFY(commandFor(*m_peer, client, command, { { QStringLiteral("close"), closeToo } }));
        QVERIFY(disconnected.count() == 1 || disconnected.wait());
        QCOMPARE(disconnected.first().first().toString(), reason);
        QVERIFY(client.sessionId().isEmpty());

        if (!reconnects) {
            QVERIFY(!client.isActive());
            QVERIFY(!attempts.wait(600));
            QCOMPARE(connected.count(), 1);
            // With nothing left to listen to, the connection is let go.
            const QJsonValue engine = m_peer->joinOf(firstSid).value(QStringLiteral("engine"));
            QVERIFY(engine.isString());
            QTRY_COMPARE(m_peer->count(QStringLiteral("engine-close"), { { QStringLiteral("engine"), engine } }), 1);

            // Starting again by hand is a fresh join.
            client.connectToServer();
            QVERIFY(connected.wait());
            QVERIFY(emitTo(*m_peer, client, QStringLiteral("item"), { 8 }));
            // The handler was registered before the disconnect and is not registered again:
            // subscriptions belong to the client and outlive the session.
            QTRY_COMPARE(got.of(QStringLiteral("item")), QList<QJsonArray> { QJsonArray { 8 } });
            return;
        }
        QVERIFY(connected.wait());
        // The server is still up, so the first attempt succeeds. Attempts are numbered from 1, and
        // the new session gets an id of its own.
        QCOMPARE(attempts.count(), 1);
        QCOMPARE(attempts.first().first().toInt(), 1);
        QVERIFY(client.sessionId() != firstSid);
        QCOMPARE(m_peer->joinOf(client.sessionId()).value(QStringLiteral("auth")).toObject(), tokenAuth());
        QVERIFY(emitTo(*m_peer, client, QStringLiteral("item"), { 9 }));
        QTRY_COMPARE(got.of(QStringLiteral("item")), QList<QJsonArray> { QJsonArray { 9 } });
    }

    void reconnectsAfterServerRestart()
    {
        PeerProcess peer;
        QVERIFY2(peer.start(), qPrintable(peer.failure()));
        // The client's address is fixed, so the restarted server has to listen on the same port.
        // This test has its own peer because it kills it twice.
        const int port = peer.port();
        SocketIoClient client(peer.address(QStringLiteral("/updates")), quickOptions());
        Delivered got;
        got.listen(client, &client, { QStringLiteral("item") });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        QSignalSpy attempts(&client, &SocketIoClient::reconnectAttempt);
        QSignalSpy failures(&client, &SocketIoClient::connectError);
        client.connectToServer();
        QVERIFY(connected.wait());

        for (int round = 1; round <= 2; ++round) {
            // Attempts and failures are counted afresh in each round, while the spies for
            // connected and disconnected run on: after round 1 there are two connects and one
            // disconnect, after round 2 three and two.
            attempts.clear();
            failures.clear();
            peer.kill();
            QVERIFY(disconnected.count() == round || disconnected.wait());
            QCOMPARE(disconnected.last().first().toString(), QStringLiteral("transport close"));
            // Refused attempts go on by themselves, counted from 1 after each drop.
            QTRY_VERIFY(attempts.count() >= 3);
            QCOMPARE(attempts.first().first().toInt(), 1);
            for (qsizetype i = 1; i < attempts.count(); ++i)
                QCOMPARE(attempts.at(i).first().toInt(), attempts.at(i - 1).first().toInt() + 1);
            // When the third attempt is announced the first two have failed, but the third may
            // still be running. Hence two failures are sure and three are not.
            QVERIFY(failures.count() >= 2);
            QVERIFY(client.isActive());

            QVERIFY2(peer.start(port), qPrintable(peer.failure()));
            QVERIFY(connected.wait(5000));
            QCOMPARE(connected.count(), round + 1);
            // The new server has never seen this client: the auth goes again with the new CONNECT.
            QCOMPARE(peer.joinOf(client.sessionId()).value(QStringLiteral("auth")).toObject(), tokenAuth());
            // start() has emptied the reports, so the one join in the list is the client's return
            // to the new server.
            QCOMPARE(peer.count(QStringLiteral("connect")), 1);
            QVERIFY(emitTo(peer, client, QStringLiteral("item"), { round }));
            QTRY_COMPARE(got.of(QStringLiteral("item")).size(), round);
            QCOMPARE(got.of(QStringLiteral("item")).last(), QJsonArray { round });
        }
    }

    void answersServerPings()
    {
        // Pings every 100 ms with 400 ms to answer: the server drops a client that misses one.
        PeerProcess peer({ QStringLiteral("--ping-interval"), QStringLiteral("100"), QStringLiteral("--ping-timeout"),
            QStringLiteral("400") });
        QVERIFY2(peer.start(), qPrintable(peer.failure()));
        SocketIoClient client(peer.address(QStringLiteral("/updates")), quickOptions());
        Delivered got;
        got.listen(client, &client, { QStringLiteral("item") });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        client.connectToServer();
        QVERIFY(connected.wait());
        const QJsonValue engine = peer.joinOf(client.sessionId()).value(QStringLiteral("engine"));
        QVERIFY(engine.isString());

        // Eight answers take about 800 ms at one ping per 100 ms. That is longer than the 500 ms
        // after which a silent client would have been dropped, so the connection lives because of
        // the pongs.
        QTRY_VERIFY_WITH_TIMEOUT(
            peer.count(QStringLiteral("pong"), { { QStringLiteral("engine"), engine } }) >= 8, 10000);
        QCOMPARE(peer.count(QStringLiteral("engine-close")), 0);
        QCOMPARE(disconnected.count(), 0);
        QCOMPARE(connected.count(), 1);
        QVERIFY(emitTo(peer, client, QStringLiteral("item"), { 1 }));
        QTRY_COMPARE(got.of(QStringLiteral("item")).size(), 1);
    }

    void destructorLeavesCleanly()
    {
        auto client = std::make_unique<SocketIoClient>(m_peer->address(QStringLiteral("/updates")), quickOptions());
        QSignalSpy connected(client.get(), &SocketIoClient::connected);
        client->connectToServer();
        QVERIFY(connected.wait());
        // The session id and the engine have to be read before the client is destroyed; afterwards
        // only the peer's reports can tell what happened.
        const QString sid = client->sessionId();
        const QJsonValue engine = m_peer->joinOf(sid).value(QStringLiteral("engine"));
        QVERIFY(engine.isString());
        client.reset();
        // This reason is what the server gives when a disconnect packet arrived. Had the socket
        // merely gone away, it would name a lost transport. Until the report is there, value(0)
        // yields an empty object, so the retry compares an empty string and goes on.
        QTRY_COMPARE(m_peer->reports(QStringLiteral("disconnect"), { { QStringLiteral("sid"), sid } })
                         .value(0)
                         .value(QStringLiteral("reason"))
                         .toString(),
            QStringLiteral("client namespace disconnect"));
        QTRY_COMPARE(m_peer->count(QStringLiteral("engine-close"), { { QStringLiteral("engine"), engine } }), 1);
    }

    void destructorWhileReconnecting()
    {
        // No such script: the raw endpoint accepts the WebSocket and stays silent.
        SocketIoClient::Options options = rawOptions();
        // The short open timeout makes the first attempt fail soon. connectError leaves the client
        // active with its next attempt still ahead, and in that state it is destroyed.
        options.openTimeoutMs = 100;
        options.reconnectionDelayMs = 5000;
        auto client = std::make_unique<SocketIoClient>(m_peer->address(QStringLiteral("/raw?script=none")), options);
        QSignalSpy failures(client.get(), &SocketIoClient::connectError);
        client->connectToServer();
        QVERIFY(failures.wait());
        QVERIFY(client->isActive());
        client.reset();
        // The retired socket goes away on its own; nothing may fire into the destroyed client.
        QTRY_COMPARE(
            m_peer->count(QStringLiteral("raw-close"), { { QStringLiteral("script"), QStringLiteral("none") } }), 1);
    }

    void clientDeletedByItsOwnHandler()
    {
        // Both events reach the socket together; the first handler ends the client.
        const QUrl address = rawAddress(
            joinSteps() + QJsonArray { sendStep(R"(42/raw,["item",1])"), sendStep(R"(42/raw,["item",2])") });
        // The QPointer turns null when the handler deletes the client, which is how the test
        // notices it. Both handlers are registered without a context, so only the end of the
        // client can stop them.
        QPointer<SocketIoClient> client = new SocketIoClient(address, rawOptions());
        QList<QJsonArray> seen;
        client->on(QStringLiteral("item"), nullptr, [&](const QJsonArray &a) {
            seen << a;
            // After this line the client is gone while its own delivery code is still on the
            // stack. The second handler of this event and the second event must both be left out,
            // without a look at the destroyed object. The delete is the handler's last act, for
            // its captures may go with the client.
            delete client.data();
        });
        client->on(QStringLiteral("item"), nullptr,
            [&](const QJsonArray &) { seen << QJsonArray { QStringLiteral("late") }; });
        client->connectToServer();
        QTRY_VERIFY(client.isNull());
        QCOMPARE(seen, QList<QJsonArray> { QJsonArray { 1 } });
        QTRY_COMPARE(
            m_peer->count(QStringLiteral("raw-close"), { { QStringLiteral("script"), scriptOf(address) } }), 1);
        // Checked again after the socket has closed, since the second event could still have been
        // on its way during the first comparison.
        QCOMPARE(seen.size(), 1);
    }

    void authIsNeverLogged()
    {
        // Debug lines are where a token would most likely turn up, so they are switched on for the
        // capture. Without them the test could pass because little was written.
        QLoggingCategory::setFilterRules(QStringLiteral("ostrel.realtime.debug=true"));
        LogCapture log;
        {
            SocketIoClient::Options options = quickOptions();
            // This client is refused and the other one is accepted, so the log is searched for
            // both tokens and covers the error path as well. Both clients end within the block,
            // which brings the lines written on shutdown into the capture too.
            SocketIoClient refused(m_peer->address(QStringLiteral("/updates?lang=de")),
                quickOptions(tokenAuth(QStringLiteral("wrong-token"))));
            SocketIoClient client(m_peer->address(QStringLiteral("/updates?lang=de")), options);
            QSignalSpy connected(&client, &SocketIoClient::connected);
            QSignalSpy refusal(&refused, &SocketIoClient::connectError);
            client.connectToServer();
            refused.connectToServer();
            QVERIFY(connected.wait());
            QVERIFY(refusal.count() == 1 || refusal.wait());
        }
        QLoggingCategory::setFilterRules(QString());
        // An empty capture would contain no token either. This check makes sure that there was
        // something to search.
        QVERIFY(!log.lines().isEmpty());
        QVERIFY(!log.contains(kToken));
        QVERIFY(!log.contains(QStringLiteral("wrong-token")));
    }

    // ---- against scripted frames -------------------------------------------------------------------

    void handshakeOrder()
    {
        // The open packet comes late: the client must wait for it before it says anything.
        const QUrl address
            = rawAddress(QJsonArray { delayStep(300) } + joinSteps() + QJsonArray { sendStep(R"(42/raw,["item",1])") });
        QVERIFY(address.isValid());
        SocketIoClient client(address, rawOptions());
        Delivered got;
        got.listen(client, &client, { QStringLiteral("item") });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        client.connectToServer();
        QVERIFY(connected.wait());
        // The peer builds the session id from the script name and the number of the connection:
        // the first connection of script s4 gets sock-s4-1. Tests use the ending to tell whether
        // the client is still on its first connection.
        QCOMPARE(client.sessionId(), QStringLiteral("sock-%1-1").arg(scriptOf(address)));
        QTRY_COMPARE(got.of(QStringLiteral("item")).size(), 1);

        const QJsonObject where { { QStringLiteral("script"), scriptOf(address) } };
        const QJsonObject open = m_peer->reports(QStringLiteral("raw-open"), where).value(0);
        // The WebSocket goes to the engine path with its closing slash, and the script name comes
        // before the engine's own parameters. The namespace /raw shows up only in the CONNECT
        // message checked below.
        QCOMPARE(open.value(QStringLiteral("path")).toString(), QStringLiteral("/raw/"));
        QCOMPARE(open.value(QStringLiteral("query")).toString(),
            QStringLiteral("?script=%1&EIO=4&transport=websocket").arg(scriptOf(address)));
        const QList<QJsonObject> sent = m_peer->reports(QStringLiteral("raw-message"), where);
        // The CONNECT is all that the client has said by now. The beforeOpen flag in the report
        // adds that it was not sent during the 300 ms in which the open packet was held back.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value(QStringLiteral("data")).toString(), QStringLiteral(R"(40/raw,{"token":"s3cr3t"})"));
        QCOMPARE(sent.first().value(QStringLiteral("beforeOpen")).toBool(), false);
    }

    void failedHandshake_data()
    {
        QTest::addColumn<QStringList>("frames"); // what the first connection gets instead of a handshake
        QTest::addColumn<QString>("message");

        // This row and the last one have no frames and differ only in the expected message, from
        // which failedHandshake() decides whether the server closes the socket or stays silent.
        QTest::newRow("server never opens") << QStringList() << "timeout";
        QTest::newRow("ping before open is not answered") << texts("2", "2") << "timeout";
        QTest::newRow("event before open is not delivered") << texts(R"(42/raw,["item",0])") << "timeout";
        QTest::newRow("open packet not JSON") << texts("0{oops") << "transport error";
        QTest::newRow("open packet without sid")
            << texts(R"(0{"pingInterval":100,"pingTimeout":100})") << "transport error";
        // Timings given as text are not converted. The client needs both numbers for its ping
        // deadline, so such an open packet fails the attempt like one without a session id.
        QTest::newRow("open packet with text timings")
            << texts(R"(0{"sid":"a","pingInterval":"100","pingTimeout":"100"})") << "transport error";
        QTest::newRow("open packet is an array") << texts(R"(0["sid"])") << "transport error";
        QTest::newRow("socket closed before open") << QStringList() << "transport close";
    }

    void failedHandshake()
    {
        QFETCH(QStringList, frames);
        QFETCH(QString, message);

        QJsonArray first = frameSteps(frames);
        // Only this row adds a close step. In the others the socket stays open, and the client
        // itself has to give up, by timeout or because of the bad packet.
        if (message == u"transport close")
            first.append(QJsonObject { { QStringLiteral("close"), 1000 } });
        const QUrl address = rawAddress(first, joinSteps() + QJsonArray { sendStep(R"(42/raw,["item",2])") });
        SocketIoClient::Options options = rawOptions();
        options.openTimeoutMs = 400;
        SocketIoClient client(address, options);
        Delivered got;
        got.listen(client, &client, { QStringLiteral("item") });
        QSignalSpy failures(&client, &SocketIoClient::connectError);
        QSignalSpy attempts(&client, &SocketIoClient::reconnectAttempt);
        QSignalSpy connected(&client, &SocketIoClient::connected);
        client.connectToServer();
        QVERIFY(failures.wait());
        QCOMPARE(failures.first().first().value<QJsonValue>().toObject().value(QStringLiteral("message")).toString(),
            message);
        // A failed handshake is retried, unlike the refusal of a namespace, which ends the
        // client's efforts in refusedNamespace(). The second connection plays the good script, and
        // event 2 shows that it came from there.
        QVERIFY(client.isActive());

        QVERIFY(connected.wait());
        QCOMPARE(attempts.first().first().toInt(), 1);
        QTRY_COMPARE(got.of(QStringLiteral("item")), QList<QJsonArray> { QJsonArray { 2 } });
        // Not a word to the server that never opened.
        QCOMPARE(m_peer->count(QStringLiteral("raw-message"),
                     { { QStringLiteral("script"), scriptOf(address) }, { QStringLiteral("connection"), 1 } }),
            0);
    }

    void malformedInput_data()
    {
        QTest::addColumn<QStringList>("frames"); // after the client joined namespace "/raw"
        QTest::addColumn<QString>("reason"); // empty: the frames are ignored, the connection stays

        const QString placeholder = QStringLiteral(R"({"_placeholder":true,"num":0})");
        // Two layers can fail. A frame whose engine type is missing, unknown or out of place ends
        // the connection with "transport error"; a type 4 message whose Socket.IO packet cannot be
        // read ends it with "parse error".
        QTest::newRow("empty message") << texts("") << "transport error";
        QTest::newRow("unknown engine type") << texts("7abc") << "transport error";
        QTest::newRow("letter engine type") << texts(R"(b42/raw,["item",0])") << "transport error";
        QTest::newRow("second open packet")
            << texts(R"(0{"sid":"again","pingInterval":1,"pingTimeout":1})") << "transport error";
        QTest::newRow("engine close packet ignored") << texts("1") << "";
        QTest::newRow("upgrade packet ignored") << texts("5") << "";
        QTest::newRow("noop packet ignored") << texts("6") << "";
        QTest::newRow("pong ignored") << texts("3") << "";
        QTest::newRow("message without a packet") << texts("4") << "parse error";
        QTest::newRow("unknown Socket.IO type") << texts(R"(47/raw,["item",0])") << "parse error";
        QTest::newRow("broken JSON") << texts(R"(42/raw,["item",)") << "parse error";
        QTest::newRow("garbage after JSON") << texts(R"(42/raw,["item",0]zz)") << "parse error";
        QTest::newRow("event payload not an array") << texts(R"(42/raw,{"item":0})") << "parse error";
        QTest::newRow("event payload empty") << texts("42/raw,[]") << "parse error";
        QTest::newRow("event name an object") << texts(R"(42/raw,[{"item":0}])") << "parse error";
        QTest::newRow("reserved event name") << texts(R"(42/raw,["disconnect","item"])") << "parse error";
        QTest::newRow("ack payload not an array") << texts(R"(43/raw,1{"x":0})") << "parse error";
        QTest::newRow("disconnect with payload") << texts(R"(41/raw,{"x":0})") << "parse error";
        QTest::newRow("bad attachment count") << texts(R"(45x-/raw,["item",0])") << "parse error";
        QTest::newRow("too many attachments") << texts(R"(4511-/raw,["item",0])") << "parse error";
        // A packet is decoded before its namespace is looked at, so a broken one ends the
        // connection whoever it was meant for. The well-formed event for the same namespace, a few
        // rows down, is only dropped.
        QTest::newRow("malformed packet for another namespace") << texts(R"(42/other,["item",)") << "parse error";
        QTest::newRow("binary frame without header") << texts("bin:AAEC") << "parse error";
        // The header announces one attachment, so the next message has to be binary. Text in its
        // place means that the stream is out of step, and neither of the two events may be
        // delivered.
        QTest::newRow("text while attachments are due")
            << texts(QStringLiteral(R"(451-/raw,["blob",%1])").arg(placeholder), R"(42/raw,["item",0])")
            << "parse error";
        QTest::newRow("event for another namespace dropped") << texts(R"(42/other,["item",0])") << "";
        QTest::newRow("ack with unknown id dropped") << texts(R"(43/raw,7["item",0])") << "";
        QTest::newRow("event without payload dropped") << texts("42/raw,") << "";
        QTest::newRow("second CONNECT reply ignored") << texts(R"(40/raw,{"sid":"other"})") << "";
        QTest::newRow("binary event skipped with its attachment")
            << texts(QStringLiteral(R"(451-/raw,["item",%1])").arg(placeholder), "bin:AAEC") << "";
        // The attachment has to be skipped along with an event that nobody here wanted. Left over,
        // it would count as a binary frame without a header and end the connection.
        QTest::newRow("binary event for another namespace skipped")
            << texts(QStringLiteral(R"(451-/other,["item",%1])").arg(placeholder), "bin:AAEC") << "";
        // A ping belongs to the engine layer and may fall between a header and its attachment. It
        // must neither use up the attachment nor reset the count.
        QTest::newRow("ping between header and attachment")
            << texts(QStringLiteral(R"(451-/raw,["item",%1])").arg(placeholder), "2", "bin:AAEC") << "";
    }

    void malformedInput()
    {
        QFETCH(QStringList, frames);
        QFETCH(QString, reason);

        // The first connection gets the frames and then a good event; a later one only the good event.
        const QUrl address
            = rawAddress(joinSteps() + frameSteps(frames) + QJsonArray { sendStep(R"(42/raw,["after",1])") },
                joinSteps() + QJsonArray { sendStep(R"(42/raw,["after",2])") });
        SocketIoClient client(address, rawOptions());
        Delivered got;
        got.listen(client, &client, { QStringLiteral("item"), QStringLiteral("blob"), QStringLiteral("after") });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        client.connectToServer();
        // The wait ends with the first good event, whichever connection brings it. The number in
        // that event then tells the two cases apart: 1 means that the first connection survived, 2
        // that the client had to come back.
        QTRY_COMPARE(got.of(QStringLiteral("after")).size(), 1);

        // Nothing from a bad packet, nor anything after it on the same connection, got through.
        QCOMPARE(got.names, texts(QStringLiteral("after")));
        if (reason.isEmpty()) {
            QCOMPARE(got.of(QStringLiteral("after")).first(), QJsonArray { 1 });
            QCOMPARE(disconnected.count(), 0);
            // The id still ends in -1, so this is the first session. It also shows that a second
            // CONNECT reply with another sid did not replace it.
            QCOMPARE(client.sessionId(), QStringLiteral("sock-%1-1").arg(scriptOf(address)));
        } else {
            QCOMPARE(got.of(QStringLiteral("after")).first(), QJsonArray { 2 });
            QCOMPARE(disconnected.count(), 1);
            QCOMPARE(disconnected.first().first().toString(), reason);
            QCOMPARE(connected.count(), 2);
        }
        QVERIFY(client.isConnected());
    }

    void eventsBeforeConnectReplyWait()
    {
        // Two events for this namespace and one for another arrive before the reply. The pause of
        // 100 ms lets the client read them first, so they have to be held and do not just arrive
        // together with the reply.
        const QUrl address = rawAddress(QJsonArray { openStep(), kWaitConnect, sendStep(R"(42/raw,["item","early 1"])"),
            sendStep(R"(42/other,["item","elsewhere"])"), sendStep(R"(42/raw,["item","early 2"])"), delayStep(100),
            kReply, sendStep(R"(42/raw,["item","late"])") });
        SocketIoClient client(address, rawOptions());
        QSignalSpy connected(&client, &SocketIoClient::connected);
        QStringList seen;
        client.on(QStringLiteral("item"), nullptr, [&](const QJsonArray &a) {
            // Each entry notes how often connected had been emitted when the event was delivered.
            // A 0 would mean that a handler ran before the application knew of the connection.
            seen << QStringLiteral("%1 after %2 connected").arg(a.first().toString()).arg(connected.count());
        });
        client.connectToServer();
        QTRY_COMPARE(seen.size(), 3);
        QCOMPARE(seen, (texts("early 1 after 1 connected", "early 2 after 1 connected", "late after 1 connected")));
    }

    void heartbeatDeadline()
    {
        // Four pings 150 ms apart keep the connection (each leaves 450 ms for the next); then
        // only events come, which do not count: the deadline runs out while they still flow.
        const QUrl address = rawAddress(joinSteps(150, 300)
                + QJsonArray { sendStep(QStringLiteral("2"), 4, 150), sendStep(R"(42/raw,["tick"])", 15, 100) },
            joinSteps() + QJsonArray { sendStep(R"(42/raw,["after"])") });
        SocketIoClient client(address, rawOptions());
        Delivered got;
        got.listen(client, &client, { QStringLiteral("tick"), QStringLiteral("after") });
        QSignalSpy connected(&client, &SocketIoClient::connected);
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        client.connectToServer();
        QVERIFY(connected.wait());
        QVERIFY(disconnected.wait(5000));
        QCOMPARE(disconnected.first().first().toString(), QStringLiteral("ping timeout"));
        // The 15 ticks take about a second and a half, while the deadline falls 450 ms after the
        // last ping. If events extended it, all of them would get through.
        QVERIFY2(got.of(QStringLiteral("tick")).size() < 15, "events kept a silent connection alive");

        // Limited to the first connection, because the client sends another CONNECT on the second
        // one and that would add to the list.
        const QJsonObject first { { QStringLiteral("script"), scriptOf(address) },
            { QStringLiteral("connection"), 1 } };
        const auto said = [&] {
            QStringList messages;
            for (const QJsonObject &message : m_peer->reports(QStringLiteral("raw-message"), first))
                messages << message.value(QStringLiteral("data")).toString();
            return messages;
        };
        // Every ping answered, nothing else but the CONNECT: a client never pings on its own.
        QTRY_COMPARE(said(), (texts(R"(40/raw,{"token":"s3cr3t"})", "3", "3", "3", "3")));

        QVERIFY(connected.wait());
        QTRY_COMPARE(got.of(QStringLiteral("after")).size(), 1);
    }

    // A payload the client does not take is dropped alone: the events behind it arrive on the same
    // connection. Only a message too large to read, or a packet malformed besides, ends it.
    void refusedEventDroppedAlone_data()
    {
        QTest::addColumn<QStringList>("frames"); // after the client joined namespace "/raw"
        QTest::addColumn<QString>("outcome"); // "delivered", "dropped" or the disconnect reason
        QTest::addColumn<QString>("logged");

        const int kib = 1024; // the client's bound in these rows is 64 KiB
        // The size counts characters of the text alone. The packet around it adds some 20 more, so
        // the rows keep well away from the bound on either side.
        const auto big = [](int characters, QChar c = u'z') {
            return QStringLiteral(R"(42/raw,["item","%1"])").arg(QString(characters, c));
        };
        const QString deep = QStringLiteral(R"(42/raw,["item",%1])").arg(nested(kTooDeep));
        const QString placeholder = QStringLiteral(R"({"_placeholder":true,"num":0})");

        QTest::newRow("below the size bound") << texts(big(60 * kib)) << "delivered"
                                              << "";
        QTest::newRow("above the size bound") << texts(big(70 * kib)) << "dropped"
                                              << "\"item\" dropped: larger than 65536 bytes";
        // 40 * 1024 characters are below 65536, but each takes two bytes in UTF-8, which makes
        // 81920. The bound goes by bytes.
        QTest::newRow("above the size bound in UTF-8") << texts(big(40 * kib, QChar(0x3b1))) << "dropped"
                                                       << "\"item\" dropped: larger than 65536 bytes";
        QTest::newRow("binary event above the size bound, with its attachment")
            << texts(
                   QStringLiteral(R"(451-/raw,["item",%1,"%2"])").arg(placeholder, QString(70 * kib, u'z')), "bin:AAEC")
            << "dropped"
            << "\"item\" dropped: larger than 65536 bytes";
        QTest::newRow("two in a row above the size bound") << texts(big(70 * kib), big(80 * kib)) << "dropped"
                                                           << "\"item\" dropped: larger than 65536 bytes";
        QTest::newRow("too deep") << texts(deep) << "dropped"
                                  << "\"item\" dropped: nested deeper";
        QTest::newRow("binary event too deep, with its attachment")
            << texts(QStringLiteral(R"(451-/raw,["item",%1,%2])").arg(placeholder, nested(kTooDeep)), "bin:AAEC")
            << "dropped"
            << "\"item\" dropped: nested deeper";
        // Being for another namespace comes before being too deep: the event is dropped without a
        // line in the log, so both the outcome and the logged text are empty.
        QTest::newRow("too deep for another namespace")
            << texts(QString(deep).replace(QStringLiteral("/raw"), QStringLiteral("/other"))) << ""
            << "";
        // Cutting off the last character removes the closing bracket. The packet is then broken as
        // well as too deep, and being broken decides.
        QTest::newRow("too deep and broken") << texts(deep.chopped(1)) << "parse error"
                                             << "undecodable";
        QTest::newRow("too large and a reserved name")
            << texts(QStringLiteral(R"(42/raw,["connect","%1"])").arg(QString(70 * kib, u'z'))) << "parse error"
            << "undecodable";
        // 300 KiB is more than 262144 bytes, four times the bound set for this test. Such a
        // message is not read at all, so its event cannot be picked out and dropped, and the
        // connection ends.
        QTest::newRow("too large to read") << texts(big(300 * kib)) << "transport error"
                                           << "larger than 262144";
    }

    void refusedEventDroppedAlone()
    {
        QFETCH(QStringList, frames);
        QFETCH(QString, outcome);
        QFETCH(QString, logged);

        // The first connection gets the frames and then a good event; a later one only the good event.
        const QUrl address
            = rawAddress(joinSteps() + frameSteps(frames) + QJsonArray { sendStep(R"(42/raw,["after",1])") },
                joinSteps() + QJsonArray { sendStep(R"(42/raw,["after",2])") });
        SocketIoClient::Options options = rawOptions();
        options.maxMessageBytes = 64 * 1024;
        LogCapture log;
        SocketIoClient client(address, options);
        Delivered got;
        got.listen(client, &client, { QStringLiteral("item"), QStringLiteral("after") });
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        client.connectToServer();
        QTRY_COMPARE(got.of(QStringLiteral("after")).size(), 1);

        // Delivered, dropped and the empty outcome leave the connection in place. Any other
        // outcome is the reason for a disconnect, and the good event then has to come from the
        // second connection, with the number 2.
        const bool stays = outcome == u"delivered" || outcome == u"dropped" || outcome.isEmpty();
        QCOMPARE(got.of(QStringLiteral("item")).size(), outcome == u"delivered" ? 1 : 0);
        QCOMPARE(got.of(QStringLiteral("after")).first(), QJsonArray { stays ? 1 : 2 });
        QCOMPARE(disconnected.count(), stays ? 0 : 1);
        if (!stays)
            QCOMPARE(disconnected.first().first().toString(), outcome);
        if (!logged.isEmpty())
            QVERIFY2(log.contains(logged), qPrintable(log.lines().join(u'\n')));
        else
            QVERIFY(!log.contains(QStringLiteral("dropped:")));
    }

    // The socket reads a piece at a time (kReadChunkBytes): a frame larger than that still
    // arrives whole, as do the small ones around it, in order.
    void framesLargerThanTheReadBuffer_data()
    {
        QTest::addColumn<QList<qsizetype>>("sizes"); // characters of each event's text, in order

        constexpr qsizetype chunk = SocketIoClient::kReadChunkBytes;
        // The packet puts 20 characters around the text, so chunk - 100 keeps the whole frame
        // below the size of one read, while chunk + 10 passes it. The short events before and
        // after show whether a large one swallows or overtakes its neighbours.
        QTest::newRow("just under the read buffer") << QList<qsizetype> { 10, chunk - 100, 10 };
        QTest::newRow("just over it") << QList<qsizetype> { 10, chunk + 10, 10 };
        QTest::newRow("three times it, then a burst") << QList<qsizetype> { chunk * 3, 10, 10, 10, 10, 10 };
        QTest::newRow("two large ones in a row") << QList<qsizetype> { chunk * 2, chunk + 1, 10 };
    }

    void framesLargerThanTheReadBuffer()
    {
        QFETCH(QList<qsizetype>, sizes);

        QJsonArray steps = joinSteps();
        for (qsizetype i = 0; i < sizes.size(); ++i)
            steps.append(sendStep(QStringLiteral(R"(42/raw,["item",%1,"%2"])").arg(i).arg(QString(sizes[i], u'z'))));
        SocketIoClient client(rawAddress(steps), rawOptions());
        QList<qsizetype> seen;
        client.on(QStringLiteral("item"), nullptr, [&](const QJsonArray &a) {
            // A failed comparison leaves only this handler, and the event is then not added. The
            // list stays short, and the wait below fails too.
            QCOMPARE(a.at(0).toInt(), seen.size());
            seen.append(a.at(1).toString().size());
        });
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        client.connectToServer();
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), sizes.size(), 10000);
        QCOMPARE(seen, sizes);
        QCOMPARE(disconnected.count(), 0);
    }

    // Events before the CONNECT reply wait for it up to a bound in bytes: those that would pass it
    // are dropped, the ones kept arrive in order after the reply, and the connection stays.
    void earlyEventsBoundInBytes()
    {
        // A little over a third of the bound: two such events fit and a third would pass it.
        // Events 3 and 4 are therefore dropped, while the small event 5 still finds room, since
        // the bound is tested for each event and a drop does not shut out those behind it.
        static constexpr qsizetype large = SocketIoClient::kMaxEarlyEventBytes / 3 + 1000;
        const auto event = [](int number) {
            return sendStep(QStringLiteral(R"(42/raw,["item",%1,"%2"])").arg(number).arg(QString(large, u'z')));
        };
        const QUrl address = rawAddress(QJsonArray { openStep(), kWaitConnect, event(1), event(2), event(3), event(4),
            sendStep(R"(42/raw,["item",5,"small"])"), kReply, sendStep(R"(42/raw,["item",6,"late"])") });
        LogCapture log;
        SocketIoClient client(address, rawOptions());
        QList<int> numbers;
        qsizetype bytes = 0;
        client.on(QStringLiteral("item"), nullptr, [&](const QJsonArray &a) {
            numbers.append(a.at(0).toInt());
            bytes += a.at(1).toString().size();
        });
        QSignalSpy disconnected(&client, &SocketIoClient::disconnected);
        client.connectToServer();
        // Event 6 is sent after the reply and is the last one. When it has arrived, the events
        // held back have been delivered or dropped for good.
        QTRY_VERIFY(numbers.contains(6));

        QCOMPARE(numbers, (QList<int> { 1, 2, 5, 6 }));
        // The 4 are the characters of "late" in event 6, which came after the reply and never had
        // to wait. What remains is the text that was held back.
        QVERIFY(bytes - 4 <= SocketIoClient::kMaxEarlyEventBytes);
        QVERIFY(log.contains(QStringLiteral("event before the namespace reply dropped: \"item\"")));
        QCOMPARE(disconnected.count(), 0);
        QVERIFY(client.isConnected());
    }
};

// Supplies main() with a QCoreApplication and no GUI, enough for the event loop that the sockets,
// timers and the peer process need. The moc include below is required because the Q_OBJECT class
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSocketIo)
#include "TestSocketIo.moc"
