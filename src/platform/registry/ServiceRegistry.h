#pragma once

#include "platform/async/Detached.h"

#include <QCoroTask>
#include <QObject>

#include <coroutine>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

// One instance per service type for the whole process. Services (and the platform facilities
// they use, entered under their interface type) are found by type at the moment of use.
class ServiceRegistry : public QObject
{
    Q_OBJECT

public:
    static ServiceRegistry &instance();

    // Enters a service and starts its `onInit` hook, if it has one, without waiting for it.
    template<typename T>
    T &put(std::unique_ptr<T> service)
    {
        T &entered = enter<T>(std::move(service));
        if constexpr (requires(T &s) { s.onInit(); }) {
            using Result = decltype(entered.onInit());
            if constexpr (std::is_void_v<Result>)
                entered.onInit();
            else
                startDetached(entered.onInit(), QStringLiteral("start hook of %1").arg(QString::fromLatin1(typeid(T).name())));
        }
        return entered;
    }

    // Awaits an asynchronous builder, then enters its result as `put` does.
    template<typename T>
    QCoro::Task<T *> putAsync(QCoro::Task<std::unique_ptr<T>> builder)
    {
        std::unique_ptr<T> service = co_await std::move(builder);
        co_return &put<T>(std::move(service));
    }

    // Enters an already registered service under an interface it implements as well, so that
    // code that knows only the interface finds it. The registry still owns it once.
    template<typename Interface, typename T>
    void alias()
    {
        T &service = find<T>();
        Interface &asInterface = service;
        m_entries.push_back({std::type_index(typeid(Interface)), std::shared_ptr<void>(std::shared_ptr<void>(), &asInterface)});
        Q_EMIT serviceAdded();
    }

    template<typename T>
    T *tryFind() const
    {
        for (const Entry &entry : m_entries) {
            if (entry.type == std::type_index(typeid(T)))
                return static_cast<T *>(entry.instance.get());
        }
        return nullptr;
    }

    // Finding a type that was never entered is a programming error.
    template<typename T>
    T &find() const
    {
        if (T *service = tryFind<T>())
            return *service;
        throw std::logic_error(std::string("service not registered: ") + typeid(T).name());
    }

    // Completes once a service of this type has been entered.
    template<typename T>
    QCoro::Task<T *> whenAvailable()
    {
        while (!tryFind<T>())
            co_await NextEntry{this};
        co_return tryFind<T>();
    }

    // Destroys every service, the latest first. Services live for the process; tests use this
    // to start each case from nothing.
    void clear();

Q_SIGNALS:
    void serviceAdded();

private:
    // Resumes its coroutine once, right when the next service is entered. (A queued signal
    // awaiter could be resumed a second time by a second entry posted before the first ran.)
    struct NextEntry
    {
        ServiceRegistry *registry;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting);
        void await_resume() const noexcept {}
    };

    struct Entry
    {
        std::type_index type;
        std::shared_ptr<void> instance;
    };

    template<typename T>
    T &enter(std::unique_ptr<T> service)
    {
        if (tryFind<T>())
            throw std::logic_error(std::string("service registered twice: ") + typeid(T).name());
        T &entered = *service;
        m_entries.push_back({std::type_index(typeid(T)), std::shared_ptr<T>(std::move(service))});
        Q_EMIT serviceAdded();
        return entered;
    }

    std::vector<Entry> m_entries;
};
