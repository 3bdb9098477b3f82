/*
 * Tells whether a record is still linked to an open box, and saves or deletes it there through
 * that link. Both tasks throw before they touch a box when the link is gone.
 */
#include "platform/boxstore/BoxObject.h"

#include "platform/boxstore/Box.h"
#include "platform/boxstore/BoxError.h"

BoxObject::~BoxObject() = default;

bool BoxObject::isInBox() const
{
    const auto linked = m_box.lock();
    return linked && linked->isOpen() && m_key;
}

std::shared_ptr<Box> BoxObject::box() const
{
    return isInBox() ? m_box.lock() : nullptr;
}

std::optional<BoxKey> BoxObject::key() const
{
    return isInBox() ? m_key : std::nullopt;
}

QCoro::Task<> BoxObject::save()
{
    // This shared pointer lives in the coroutine's frame, so the box stays alive while the task is
    // suspended.
    const auto linked = box();
    if (!linked)
        throw BoxError(QStringLiteral("Cannot save a record that is not stored in an open box."));
    co_await linked->put(*m_key, BoxValue(shared_from_this()));
}

QCoro::Task<> BoxObject::deleteFromBox()
{
    const auto linked = box();
    if (!linked)
        throw BoxError(QStringLiteral("Cannot delete a record that is not stored in an open box."));
    co_await linked->remove(*m_key);
}
