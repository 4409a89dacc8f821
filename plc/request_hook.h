#pragma once
// Tests only: a call on every request, set and cleared by a test while the link's threads
// transact. Each call runs the hook set when it began; the hook runs outside the lock, so it may
// pause the link until the test lets it go.
#include <QByteArray>

#include <functional>
#include <memory>
#include <mutex>

class RequestHook
{
public:
    using Fn = std::function<void(const QByteArray &request)>;

    RequestHook &operator=(Fn fn)
    {
        auto next = fn ? std::make_shared<const Fn>(std::move(fn)) : nullptr;
        std::lock_guard<std::mutex> lock(mutex);
        hook = std::move(next);
        return *this;
    }

    explicit operator bool() const { return current() != nullptr; }

    void operator()(const QByteArray &request) const
    {
        if (const auto fn = current())
            (*fn)(request);
    }

private:
    std::shared_ptr<const Fn> current() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return hook;
    }

    mutable std::mutex mutex;
    std::shared_ptr<const Fn> hook;
};
