#pragma once

#include "platform/boxstore/Box.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>

class BoxAdapter;
class BoxRegistry;

// A directory of boxes and the adapters that read and write their records. Boxes are opened by
// name (lower-cased), at most once: opening a box that is open hands out the same Box.
//
// Opening reads and checks the whole data file, which takes seconds for a large box, so it runs
// on a worker thread (the thread pool) and openBox() suspends meanwhile: the event loop, and the
// window with it, keeps going. Callers that ask for a box while it is being opened wait for that
// same opening. Adapters must therefore be registered before the first opening and be safe to use
// from another thread (they are const and hold no state). The finished Box is handed to the
// caller's thread and used only there.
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
    // For boxes opened from now on: see BoxOptions::openReadOnlyWhenNotWritable.
    void setOpenReadOnlyWhenNotWritable(bool allowed) { m_options.openReadOnlyWhenNotWritable = allowed; }

    // whenOpened, when given, runs on the worker thread once the box is open and before it is
    // handed over: for work on the whole box that should not hold up the caller's thread (a
    // first listing of its records). It runs only for the call that starts the opening.
    // Throws BoxInUseError while another opener holds the box, BoxError for anything else.
    QCoro::Task<std::shared_ptr<Box>> openBox(QString name, std::function<void(const Box &)> whenOpened = {});
    // Runs on the worker thread before every opening. Tests hold an opening with it to see what
    // the program does meanwhile.
    void setBeforeOpen(std::function<void()> hook) { m_beforeOpen = std::move(hook); }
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
    struct Opened
    {
        std::shared_ptr<Box> box;
        QString error;
        bool inUse = false; // the error was a BoxInUseError
    };
    // Openings under way, by name; each caller awaits the same future.
    QHash<QString, QFuture<Opened>> m_opening;
    std::function<void()> m_beforeOpen;
    // Expires with the store: an opening that finishes after it must not touch it.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    // Raised by close(): an opening that was under way then is not added to the table.
    quint64 m_generation = 0;
};
