#pragma once

#include "platform/boxstore/BoxKey.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class Box;

// Base of every record a box can hold. A record that was put into a box, or read from one, is
// linked to that box and its key, so it can be saved again in place after it was changed; the
// link goes when the key is deleted or overwritten by another value, or when the box closes.
// Records are shared, never copied, by the store: get() hands out the instance the box holds.
class BoxObject : public std::enable_shared_from_this<BoxObject>
{
public:
    BoxObject() = default;
    // A copy is a new record that no box holds yet.
    BoxObject(const BoxObject &) : std::enable_shared_from_this<BoxObject>() {}
    BoxObject &operator=(const BoxObject &) { return *this; }
    virtual ~BoxObject();

    bool isInBox() const;
    std::shared_ptr<Box> box() const;
    std::optional<BoxKey> key() const;

    // Puts this record again under its own key in its own box. Fails when it is not in an open box.
    QCoro::Task<> save();
    // Deletes this record's key from its box.
    QCoro::Task<> deleteFromBox();

private:
    friend class Box;

    std::weak_ptr<Box> m_box;
    std::optional<BoxKey> m_key;
};
