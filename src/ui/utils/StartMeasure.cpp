#include "ui/utils/StartMeasure.h"

#include "domain/email/EmailService.h"
#include "platform/registry/ServiceRegistry.h"

#include <QQuickWindow>
#include <QTextStream>

namespace {

constexpr int kTickMs = 5;
// Long enough for the list's first rows to be built and drawn after it was filled.
constexpr int kSettleMs = 500;

void print(const QString &what, qint64 ms)
{
    QTextStream out(stdout);
    out << what << ": " << ms << " ms\n";
    out.flush();
}

} // namespace

StartMeasure::StartMeasure(QElapsedTimer sinceStart, std::function<void()> finished)
    : m_sinceStart(sinceStart)
    , m_finished(std::move(finished))
{
    m_ticks.setTimerType(Qt::PreciseTimer);
    m_ticks.setInterval(kTickMs);
    connect(&m_ticks, &QTimer::timeout, this, &StartMeasure::onTick);

    // Made before the services: the mail service starts opening the store as it is entered.
    connect(&ServiceRegistry::instance(), &ServiceRegistry::serviceAdded, this, [this] {
        if (EmailService *emails = ServiceRegistry::instance().tryFind<EmailService>())
            watchMailbox(*emails);
    });
}

void StartMeasure::watchWindow(QQuickWindow &window)
{
    // Emitted on the render thread where there is one: the time is taken there, at the swap.
    connect(
        &window, &QQuickWindow::frameSwapped, this,
        [this] {
            const qint64 swappedAt = m_sinceStart.elapsed();
            QMetaObject::invokeMethod(this, [this, swappedAt] { onFirstFrame(swappedAt); });
        },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
}

void StartMeasure::watchMailbox(EmailService &emails)
{
    if (m_watchingMailbox)
        return;
    m_watchingMailbox = true;
    disconnect(&ServiceRegistry::instance(), &ServiceRegistry::serviceAdded, this, nullptr);
    // isOpeningStore falls back to false once the stored mail is in the list (or the store failed).
    connect(&emails, &EmailService::isOpeningStoreChanged, this, [this, &emails] {
        if (!emails.isOpeningStore())
            onStoreOpened();
    });
}

void StartMeasure::onFirstFrame(qint64 swappedAt)
{
    if (m_framed)
        return;
    m_framed = true;
    print(QStringLiteral("first frame"), swappedAt);
    m_lastTick = m_sinceStart.elapsed();
    m_ticks.start();
    if (m_storeOpened)
        QTimer::singleShot(kSettleMs, this, &StartMeasure::finish);
}

void StartMeasure::onStoreOpened()
{
    if (m_storeOpened)
        return;
    m_storeOpened = true;
    print(QStringLiteral("store opened"), m_sinceStart.elapsed());
    if (m_framed)
        QTimer::singleShot(kSettleMs, this, &StartMeasure::finish);
}

void StartMeasure::onTick()
{
    const qint64 now = m_sinceStart.elapsed();
    if (now - m_lastTick > m_longestStall) {
        m_longestStall = now - m_lastTick;
        m_longestStallEnd = now;
    }
    m_lastTick = now;
}

void StartMeasure::finish()
{
    if (m_done)
        return;
    m_done = true;
    onTick();
    m_ticks.stop();
    QTextStream(stdout) << "longest stall: " << m_longestStall << " ms (ended at " << m_longestStallEnd << " ms)\n";
    if (m_finished)
        m_finished();
}
