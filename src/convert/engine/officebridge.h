// Our UNO bridge to one office, and the remote caller: a thread of its own that makes
// the remote calls that are not document work (the handshake, the call that hands the
// office our main-thread callback, the bridge's end), so that the control thread never
// blocks in one: a hung office is killed by the control thread, which ends them.
//
// The remote caller fills UnoServices in the handshake and empties them when the bridge
// ends; in between, document work reads them on the office's main thread. The
// handshake's outcome is under the bridge's mutex; the control thread reads it.
#pragma once

#include <QString>

#include <com/sun/star/awt/XRequestCallback.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lindquell {

class MainThreadHold;
class Wake;

struct UnoServices
{
    css::uno::Reference<css::bridge::XBridge> bridge;
    css::uno::Reference<css::frame::XDesktop2> desktop;
    css::uno::Reference<css::awt::XRequestCallback> asyncCallback;
    css::uno::Reference<css::uno::XComponentContext> context; // the office's
};

// Runs the tasks posted to it, in order, on its own thread; the destructor runs those
// left, then joins.
class RemoteCaller
{
public:
    RemoteCaller();
    ~RemoteCaller();
    RemoteCaller(const RemoteCaller &) = delete;
    RemoteCaller &operator=(const RemoteCaller &) = delete;
    void post(std::function<void()> task);

private:
    void run();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::thread m_thread;
};

// Made, used and destroyed by the control thread; its destructor ends the bridge.
class OfficeBridge
{
public:
    explicit OfficeBridge(std::shared_ptr<const Wake> wake);
    ~OfficeBridge();
    OfficeBridge(const OfficeBridge &) = delete;
    OfficeBridge &operator=(const OfficeBridge &) = delete;

    // Connects to the office listening on `pipe` (trying until it listens or abandon()),
    // then rings the wake.
    void connect(const std::string &pipe, const QString &programDirectory);
    // Nothing while the handshake is under way; then an empty text when the office
    // answers, otherwise the failure.
    std::optional<QString> handshake() const;
    void abandon();
    // After a handshake that succeeded.
    std::shared_ptr<const UnoServices> services() const { return m_services; }
    // Asks the office's main thread to call into `hold`.
    void enterMainThread(std::shared_ptr<MainThreadHold> hold);

private:
    void shake(const std::string &pipe, const QString &programDirectory);

    const std::shared_ptr<const Wake> m_wake;
    const std::shared_ptr<UnoServices> m_services = std::make_shared<UnoServices>();
    std::atomic<bool> m_abandoned{false};
    mutable std::mutex m_mutex;
    std::optional<QString> m_handshake;
    // Last: its thread, which uses the members above, ends first.
    std::unique_ptr<RemoteCaller> m_caller = std::make_unique<RemoteCaller>();
};

} // namespace lindquell
