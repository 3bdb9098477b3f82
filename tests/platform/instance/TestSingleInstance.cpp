#include "platform/instance/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr char kProgram[] = "ostrel-test";
// The test binary runs itself as a later start: "--claim FOLDER SHOWS" claims the folder and
// prints the outcome ("first", "handed over", "no answer"). A first one then stays, prints
// "shown" for each show request, and ends after SHOWS of them (never, for 0). With
// "--claim-on-cue" it says "ready" and claims once a line arrives on its standard input. A fourth
// argument is a link handed over with the claim.
constexpr char kClaimArgument[] = "--claim";
constexpr char kClaimOnCueArgument[] = "--claim-on-cue";

void report(const char *line)
{
    std::fputs(line, stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int runClaimer(const QString &folder, int showsBeforeExit, bool onCue, const QString &link)
{
    if (onCue) {
        report("ready");
        char cue[8];
        if (!std::fgets(cue, sizeof cue, stdin))
            return 1;
    }
    SingleInstance instance(QString::fromLatin1(kProgram), folder);
    switch (instance.claim(link)) {
    case SingleInstance::Claim::HandedOver:
        report("handed over");
        return 0;
    case SingleInstance::Claim::NoAnswer:
        report("no answer");
        return 0;
    case SingleInstance::Claim::First:
        break;
    }
    report("first");
    int shows = 0;
    QObject::connect(&instance, &SingleInstance::showRequested, &instance, [&shows, showsBeforeExit] {
        report("shown");
        if (++shows == showsBeforeExit)
            QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}

// A later start in a process of its own, its output read line by line as it comes.
class Claimer
{
public:
    enum class Start { AtOnce, OnCue };

    Claimer(const QString &folder, int showsBeforeExit = 0, Start start = Start::AtOnce, const QString &link = {})
    {
        const char *argument = start == Start::OnCue ? kClaimOnCueArgument : kClaimArgument;
        QStringList arguments{QString::fromLatin1(argument), folder, QString::number(showsBeforeExit)};
        if (!link.isEmpty())
            arguments.append(link);
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
    }
    ~Claimer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }
    // Every line printed so far.
    QStringList lines()
    {
        while (m_process.canReadLine())
            m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
        return m_lines;
    }
    bool finished() const { return m_process.state() == QProcess::NotRunning; }

private:
    QProcess m_process;
    QStringList m_lines;
};

} // namespace

// One program per folder, with real processes for the later starts: the running one answers
// from its event loop while the test waits on state.
class TestSingleInstance : public QObject
{
    Q_OBJECT

    QTemporaryDir m_runtime;
    std::unique_ptr<QTemporaryDir> m_data;

    QString folder(const QString &name = QStringLiteral("data"))
    {
        const QString path = m_data->filePath(name);
        QDir().mkpath(path);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The sockets go where this test can see them (and no other test's).
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime.path()));
    }

    void init() { m_data = std::make_unique<QTemporaryDir>(); }

    void laterStartHandsOverAndTheFirstIsAskedToShow()
    {
        SingleInstance first(QString::fromLatin1(kProgram), folder());
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        QCOMPARE(first.claim(), SingleInstance::Claim::First);
#ifdef Q_OS_UNIX
        QVERIFY(first.serverName().startsWith(m_runtime.path()));
        const QFile::Permissions socket = QFileInfo(first.serverName()).permissions();
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(socket & others, QFile::Permissions());
        QVERIFY(socket.testFlags(QFile::ReadOwner | QFile::WriteOwner));
#endif

        Claimer later(folder());
        QTRY_VERIFY_WITH_TIMEOUT(later.finished(), 20000);
        QCOMPARE(later.process().exitCode(), 0);
        QCOMPARE(later.lines(), QStringList{QStringLiteral("handed over")});
        QTRY_COMPARE(shows.size(), 1);
        // The folder's start lock lasts only as long as a claim does.
        QVERIFY(!QFileInfo::exists(QDir(folder()).filePath(QStringLiteral("instance.lock"))));
    }

    void foldersRunSideBySide()
    {
        SingleInstance one(QString::fromLatin1(kProgram), folder(QStringLiteral("one")));
        SingleInstance other(QString::fromLatin1(kProgram), folder(QStringLiteral("other")));
        QCOMPARE(one.claim(), SingleInstance::Claim::First);
        QCOMPARE(other.claim(), SingleInstance::Claim::First);
        QVERIFY(one.serverName() != other.serverName());

        // Another spelling of the same folder is the same folder.
        const QString program = QString::fromLatin1(kProgram);
        QCOMPARE(SingleInstance::serverName(program, folder(QStringLiteral("one")) + QStringLiteral("/../one/")),
                 one.serverName());
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(folder(QStringLiteral("one")), m_data->filePath(QStringLiteral("link"))));
        QCOMPARE(SingleInstance::serverName(program, m_data->filePath(QStringLiteral("link"))), one.serverName());
#endif
    }

    void socketLeftByACrashedProgramIsTakenOver()
    {
        auto crashed = std::make_unique<Claimer>(folder());
        QTRY_COMPARE_WITH_TIMEOUT(crashed->lines(), QStringList{QStringLiteral("first")}, 20000);
        crashed->process().kill();
        QVERIFY(crashed->process().waitForFinished());
        crashed.reset();
        const QString name = SingleInstance::serverName(QString::fromLatin1(kProgram), folder());
#ifdef Q_OS_UNIX
        QVERIFY2(QFileInfo::exists(name), "a killed program leaves its socket file behind");
#endif

        SingleInstance next(QString::fromLatin1(kProgram), folder());
        QSignalSpy shows(&next, &SingleInstance::showRequested);
        QCOMPARE(next.claim(), SingleInstance::Claim::First);
        Claimer later(folder());
        QTRY_VERIFY_WITH_TIMEOUT(later.finished(), 20000);
        QCOMPARE(later.lines(), QStringList{QStringLiteral("handed over")});
        QTRY_COMPARE(shows.size(), 1);
    }

    void startsAtTheSameMomentMakeOneFirst()
    {
        constexpr int kStarts = 5;
        std::vector<std::unique_ptr<Claimer>> starts;
        for (int i = 0; i < kStarts; ++i)
            starts.push_back(std::make_unique<Claimer>(folder(), kStarts - 1, Claimer::Start::OnCue));
        for (const auto &start : starts)
            QTRY_COMPARE_WITH_TIMEOUT(start->lines(), QStringList{QStringLiteral("ready")}, 20000);
        // All of them loaded and waiting: they claim within a moment of each other.
        for (const auto &start : starts)
            start->process().write("go\n");
        // Each says how its claim went (a second "first" would wait for ever for shows).
        const auto outcome = [](Claimer &start) { return start.lines().value(1); };
        QStringList outcomes;
        for (const auto &start : starts) {
            QTRY_VERIFY_WITH_TIMEOUT(!outcome(*start).isEmpty(), 20000);
            outcomes.append(outcome(*start));
        }
        QCOMPARE(outcomes.count(QStringLiteral("first")), 1);
        QCOMPARE(outcomes.count(QStringLiteral("handed over")), kStarts - 1);

        // The first was asked to show once by each of the others, and ends after the last.
        Claimer &first = *starts.at(outcomes.indexOf(QStringLiteral("first")));
        QTRY_VERIFY_WITH_TIMEOUT(first.finished(), 20000);
        QCOMPARE(first.process().exitCode(), 0);
        QCOMPARE(first.lines().count(QStringLiteral("shown")), kStarts - 1);
    }

    void listenerThatNeverAnswersIsNoAnswer()
    {
        // Something holds the folder's socket but says nothing (a program stuck in its start).
        const QString name = SingleInstance::serverName(QString::fromLatin1(kProgram), folder());
        QLocalServer silent;
        QVERIFY(silent.listen(name));

        SingleInstance later(QString::fromLatin1(kProgram), folder(), std::chrono::milliseconds(300));
        QCOMPARE(later.claim(), SingleInstance::Claim::NoAnswer);
#ifdef Q_OS_UNIX
        // It did not take the name away from the one holding it.
        QVERIFY(QFileInfo::exists(name));
#endif
    }

    // A "mailto:" link given to a later start reaches the running program, whole and once.
    void laterStartHandsOverItsLink()
    {
        SingleInstance first(QString::fromLatin1(kProgram), folder());
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        QSignalSpy links(&first, &SingleInstance::linkRequested);
        QCOMPARE(first.claim(), SingleInstance::Claim::First);

        const QString link = QStringLiteral("mailto:a@b.org?subject=Hi%20there&body=") + QString(3000, u'x');
        Claimer later(folder(), 0, Claimer::Start::AtOnce, link);
        QTRY_VERIFY_WITH_TIMEOUT(later.finished(), 20000);
        QCOMPARE(later.lines(), QStringList{QStringLiteral("handed over")});
        QTRY_COMPARE(links.size(), 1);
        QCOMPARE(links.constFirst().constFirst().toString(), link);
        QCOMPARE(shows.size(), 1);
    }

    void requestThatIsNotOursIsRefused_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("a line too long to wait for") << QByteArray(9000, 'x');
        QTest::newRow("another word") << QByteArray("open-sesame\n");
    }

    void requestThatIsNotOursIsRefused()
    {
        QFETCH(QByteArray, request);
        SingleInstance first(QString::fromLatin1(kProgram), folder());
        QSignalSpy shows(&first, &SingleInstance::showRequested);
        QCOMPARE(first.claim(), SingleInstance::Claim::First);

        QLocalSocket stranger;
        QSignalSpy gone(&stranger, &QLocalSocket::disconnected);
        stranger.connectToServer(first.serverName());
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write(request);
        QVERIFY(gone.wait(20000));
        QCOMPARE(stranger.bytesAvailable(), 0);
        QCOMPARE(shows.size(), 0);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const bool claims = argc == 4 || argc == 5;
    const bool onCue = claims && std::strcmp(argv[1], kClaimOnCueArgument) == 0;
    if (onCue || (claims && std::strcmp(argv[1], kClaimArgument) == 0))
        return runClaimer(QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]), onCue,
                          argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString());
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestSingleInstance.moc"
