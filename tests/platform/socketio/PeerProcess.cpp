/*
 * Runs the Node peer as a child process and turns the lines it prints into a list of JSON reports
 * that tests can search. start() launches node and waits for its "listening" report, command()
 * writes one JSON line and waits for the report with the same id, and readReports() fills the list
 * from the output signal. The waits spin the event loop, since no report could come in without it.
 * address() is of use only after start() has succeeded and stored the port.
 */
#include "PeerProcess.h"

#include <QJsonDocument>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr int kStartTimeoutMs = 15000;
constexpr int kCommandTimeoutMs = 10000;

} // namespace

PeerProcess::PeerProcess(QStringList options)
    : m_options(std::move(options))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &PeerProcess::readReports);
}

PeerProcess::~PeerProcess()
{
    kill();
}

bool PeerProcess::start(int port)
{
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty()) {
        m_failure = QStringLiteral("node is not on PATH (scripts/deps.sh installs it)");
        return false;
    }
    // Reports of an earlier run have to go first: a "listening" report left from before kill()
    // would end the wait below at once and hand out the old port.
    m_reports.clear();
    m_partialLine.clear();
    m_port = 0;
    QStringList arguments { QString::fromUtf8(OSTREL_SOCKETIO_PEER), QStringLiteral("--port"), QString::number(port) };
    arguments += m_options;
    m_process.start(node, arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_failure = QStringLiteral("node did not start: ") + m_process.errorString();
        return false;
    }
    // The wait also ends when node exits, so that a crash at startup does not cost the full
    // timeout. A true result is therefore not yet success, and the state is tested again below.
    const bool listening = QTest::qWaitFor(
        [this] { return !reports(QStringLiteral("listening")).isEmpty() || m_process.state() == QProcess::NotRunning; },
        kStartTimeoutMs);
    if (!listening || m_process.state() == QProcess::NotRunning) {
        m_failure = QStringLiteral("the peer did not start listening (are tools/devserver's npm packages installed?)");
        return false;
    }
    m_port = reports(QStringLiteral("listening")).first().value(QStringLiteral("port")).toInt();
    return true;
}

void PeerProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(kStartTimeoutMs);
}

QUrl PeerProcess::address(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(m_port) + pathAndQuery);
}

bool PeerProcess::command(QJsonObject command)
{
    const int id = ++m_nextCommandId;
    command.insert(QStringLiteral("id"), id);
    // Compact JSON holds no raw line break, so the '\n' marks the end of exactly one command.
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    const QJsonObject match { { QStringLiteral("id"), id } };
    if (!QTest::qWaitFor(
            [&] { return count(QStringLiteral("done"), match) + count(QStringLiteral("failed"), match) > 0; },
            kCommandTimeoutMs)) {
        m_failure = QStringLiteral("the peer did not answer a command");
        return false;
    }
    const QList<QJsonObject> failed = reports(QStringLiteral("failed"), match);
    if (!failed.isEmpty()) {
        m_failure = failed.first().value(QStringLiteral("message")).toString();
        return false;
    }
    return true;
}

QJsonObject PeerProcess::joinOf(const QString &sid) const
{
    const QJsonObject match { { QStringLiteral("sid"), sid } };
    (void)QTest::qWaitFor([&] { return count(QStringLiteral("connect"), match) > 0; }, kCommandTimeoutMs);
    // After a timeout the list is empty, and value(0) then gives an empty object where first()
    // would assert.
    return reports(QStringLiteral("connect"), match).value(0);
}

QList<QJsonObject> PeerProcess::reports(const QString &type, const QJsonObject &match) const
{
    QList<QJsonObject> found;
    for (const QJsonObject &report : m_reports) {
        if (report.value(QStringLiteral("type")).toString() != type)
            continue;
        bool matches = true;
        for (auto it = match.constBegin(); it != match.constEnd() && matches; ++it)
            matches = report.value(it.key()) == it.value();
        if (matches)
            found.append(report);
    }
    return found;
}

void PeerProcess::readReports()
{
    // A read can stop in the middle of a line. After {"a":1}, a line break and {"b, one report is
    // stored and {"b waits here for the next read.
    m_partialLine += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        const QByteArray line = m_partialLine.left(end);
        m_partialLine.remove(0, end + 1);
        const QJsonDocument report = QJsonDocument::fromJson(line);
        if (report.isObject())
            m_reports.append(report.object());
        else
            qWarning("peer: %s", line.constData());
    }
}
