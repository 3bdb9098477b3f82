#include "platform/boxstore/BoxStore.h"

#include "platform/boxstore/BoxError.h"
#include "platform/boxstore/BoxRegistry.h"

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

QCoro::Task<std::shared_ptr<Box>> BoxStore::openBox(QString name)
{
    if (m_directory.isEmpty())
        throw BoxError(QStringLiteral("The box store has not been initialised with a directory."));
    const QString key = name.toLower();
    // Opening runs to its end without suspending, so "being opened" and "open" are one state
    // here: a second caller always finds the finished box.
    if (auto existing = box(key))
        co_return existing;
    auto opened = Box::open(m_directory, key, m_registry, m_options);
    m_boxes.insert(key, opened);
    co_return opened;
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
    const auto boxes = std::exchange(m_boxes, {});
    for (const auto &box : boxes)
        co_await box->close();
}
