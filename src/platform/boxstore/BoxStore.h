#pragma once

#include "platform/boxstore/Box.h"

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <memory>

class BoxAdapter;
class BoxRegistry;

// A directory of boxes and the adapters that read and write their records. Boxes are opened by
// name (lower-cased), at most once: opening a box that is open hands out the same Box.
class BoxStore
{
public:
    BoxStore();
    ~BoxStore();
    BoxStore(const BoxStore &) = delete;
    BoxStore &operator=(const BoxStore &) = delete;

    // Sets the directory the boxes live in; it is created when the first box opens.
    void init(const QString &directory);
    const QString &directory() const { return m_directory; }

    // Throws BoxError when the type id is out of range (0 to 223) or taken. Adapters apply to
    // boxes opened before and after.
    void registerAdapter(std::shared_ptr<const BoxAdapter> adapter);
    bool isAdapterRegistered(int typeId) const;

    // For boxes opened from now on.
    void setDurability(BoxDurability durability) { m_options.durability = durability; }

    QCoro::Task<std::shared_ptr<Box>> openBox(QString name);
    bool isBoxOpen(const QString &name) const;
    // The open box of that name, or null.
    std::shared_ptr<Box> box(const QString &name) const;
    QCoro::Task<> closeBox(QString name);
    // Closes every box. The store can open boxes again afterwards.
    QCoro::Task<> close();

private:
    QString m_directory;
    std::shared_ptr<BoxRegistry> m_registry;
    BoxOptions m_options;
    QHash<QString, std::shared_ptr<Box>> m_boxes;
};
