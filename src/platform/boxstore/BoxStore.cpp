#include "platform/boxstore/BoxStore.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxRegistry.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

BoxStore::BoxStore()
    : m_registry(std::make_shared<BoxRegistry>())
{
}

BoxStore::~BoxStore() = default; // each Box closes itself when the last holder lets go

void BoxStore::init(const QString &directory)
{
    m_directory = directory;
}

void BoxStore::registerAdapter(std::shared_ptr<const BoxAdapter> adapter)
{
    m_registry->registerAdapter(std::move(adapter));
}

bool BoxStore::isAdapterRegistered(int typeId) const
{
    return m_registry->isRegistered(typeId);
}

QCoro::Task<std::shared_ptr<Box>> BoxStore::openBox(QString name, std::function<void(const Box &)> whenOpened)
{
    if (m_directory.isEmpty())
        throw BoxError(QStringLiteral("The box store has not been initialised with a directory."));
    const QString key = name.toLower();
    if (auto existing = box(key))
        co_return existing;
    QFuture<Opened> opening = m_opening.value(key);
    if (!opening.isValid()) {
        // The worker gets copies of everything it reads; exceptions come back as text, since a
        // QFuture passes on only QException.
        opening = QtConcurrent::run(
            [](QString directory, QString boxName, std::shared_ptr<const BoxRegistry> registry,
               BoxOptions options, std::function<void()> before,
               std::function<void(const Box &)> after) -> Opened {
                try {
                    if (before)
                        before();
                    auto box = Box::open(directory, boxName, std::move(registry), options);
                    if (after)
                        after(*box);
                    return {std::move(box), {}};
                } catch (const BoxInUseError &error) {
                    return {nullptr, error.message(), true};
                } catch (const BoxError &error) {
                    return {nullptr, error.message()};
                } catch (const std::exception &error) {
                    return {nullptr, QString::fromUtf8(error.what())};
                }
            },
            m_directory, key, std::shared_ptr<const BoxRegistry>(m_registry), m_options, m_beforeOpen,
            std::move(whenOpened));
        m_opening.insert(key, opening);
    }
    const std::weak_ptr<int> alive = m_alive;
    const quint64 generation = m_generation;
    const Opened opened = co_await opening;
    if (alive.expired())
        throw BoxError(QStringLiteral("The box store was closed while box \"%1\" was being opened.").arg(key));
    // Unless a newer opening (after a failed one) took the name meanwhile.
    if (m_opening.value(key).isFinished())
        m_opening.remove(key);
    if (!opened.box && opened.inUse)
        throw BoxInUseError(opened.error);
    if (!opened.box)
        throw BoxError(opened.error);
    if (generation != m_generation)
        throw BoxError(QStringLiteral("The box store was closed while box \"%1\" was being opened.").arg(key));
    // The first of several waiting callers adds it; the others find it there.
    if (m_boxes.value(key) != opened.box)
        m_boxes.insert(key, opened.box);
    co_return opened.box;
}

bool BoxStore::isBoxOpen(const QString &name) const
{
    return box(name) != nullptr;
}

std::shared_ptr<Box> BoxStore::box(const QString &name) const
{
    const auto found = m_boxes.constFind(name.toLower());
    // A box closed by its own close() stays in the table until it is opened again or dropped.
    return found != m_boxes.constEnd() && (*found)->isOpen() ? *found : nullptr;
}

QCoro::Task<> BoxStore::closeBox(QString name)
{
    const auto taken = m_boxes.take(name.toLower());
    if (taken)
        co_await taken->close();
}

QCoro::Task<> BoxStore::close()
{
    ++m_generation;
    m_opening.clear();
    const auto boxes = std::exchange(m_boxes, {});
    for (const auto &box : boxes)
        co_await box->close();
}
