// Runs on the remote caller's thread, but for OfficeBridge's public calls, which the
// control thread makes (see officebridge.h).
#include "convert/engine/officebridge.h"

#include "convert/engine/officemainthread.h"
#include "convert/engine/officerequest.h"
#include "convert/engine/unodocument.h"
#include "convert/engineerror.h"

#include <com/sun/star/awt/AsyncCallback.hpp>
#include <com/sun/star/awt/XCallback.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <rtl/bootstrap.hxx>

using namespace Qt::StringLiterals;
namespace uno = css::uno;
using rtl::OUString;
using uno::Reference;

namespace lindquell {

namespace {

// The component context of this process, made once and never torn down (tearing a UNO
// environment down at exit is a known source of crashes). The runtime finds its own
// files through the office's bootstrap ini, set here rather than through the
// environment, which other threads may be reading.
Reference<uno::XComponentContext> LocalContext(const QString &programDirectory)
{
    static std::once_flag once;
    static Reference<uno::XComponentContext> *context = nullptr;
    static QString failure;
    // std::call_once runs the lambda only once, even when the bootstrap fails. A failed runtime is
    // never retried, and every later call throws with the text saved from that first attempt.
    std::call_once(once, [&] {
        try {
            rtl::Bootstrap::setIniFilename(FileUrl(programDirectory + u"/fundamentalrc"_s));
            context = new Reference<uno::XComponentContext>(cppu::defaultBootstrap_InitialComponentContext());
        } catch (const uno::Exception &e) {
            failure = ToQString(e.Message);
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    });
    // context stays null when the bootstrap threw. is() also catches an empty reference returned
    // without an exception.
    if (!context || !context->is())
        throw EngineError(Reason::OfficeDidNotStart,
                          u"the office could not be started: its runtime did not load (%1)"_s.arg(failure));
    return *context;
}

// Called by the office's main thread, which then serves the hold until it finishes.
class MainThreadCall : public cppu::WeakImplHelper1<css::awt::XCallback>
{
public:
    explicit MainThreadCall(std::shared_ptr<MainThreadHold> hold)
        : m_hold(std::move(hold))
    {}
    void SAL_CALL notify(const uno::Any &) override { m_hold->serve(); }

private:
    // Shared ownership keeps the hold alive for as long as the office keeps this callback, even
    // after the control thread drops its own pointer.
    std::shared_ptr<MainThreadHold> m_hold;
};

} // namespace

RemoteCaller::RemoteCaller()
    : m_thread([this] { run(); })
{}

RemoteCaller::~RemoteCaller()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so run() cannot check its predicate between this store and the
        // notify and then sleep forever.
        m_stopping = true;
        m_wake.notify_all();
    }
    m_thread.join();
}

void RemoteCaller::post(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    m_wake.notify_all();
}

void RemoteCaller::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_tasks.empty(); });
        // run() returns only on an empty queue, so tasks posted before destruction still run. The
        // bridge teardown posted by ~OfficeBridge is one of them.
        if (m_tasks.empty())
            return;
        auto task = std::move(m_tasks.front());
        m_tasks.pop_front();
        // Unlocked while the task runs, so post() is never held up by a remote call that hangs in
        // a dead office.
        lock.unlock();
        task();
        lock.lock();
    }
}

OfficeBridge::OfficeBridge(std::shared_ptr<const Wake> wake)
    : m_wake(std::move(wake))
{}

OfficeBridge::~OfficeBridge()
{
    // Set first: a shake() still retrying the pipe leaves its loop. Otherwise the teardown task
    // would wait behind it, and the join in m_caller.reset() would never return.
    m_abandoned = true;
    // The remote calls end once the office is gone; the bridge goes with them.
    m_caller->post([services = m_services] {
        if (services->bridge.is()) {
            try {
                Reference<css::lang::XComponent>(services->bridge, uno::UNO_QUERY_THROW)->dispose();
            } catch (const uno::Exception &) {
            }
        }
        services->asyncCallback.clear();
        services->desktop.clear();
        services->context.clear();
        services->bridge.clear();
    });
    // Joins the caller thread once the teardown task has run, so the bridge is gone before this
    // destructor returns.
    m_caller.reset();
}

void OfficeBridge::connect(const std::string &pipe, const QString &programDirectory)
{
    // Captures this: the destructor joins the caller thread before any member is destroyed.
    m_caller->post([this, pipe, programDirectory] { shake(pipe, programDirectory); });
}

void OfficeBridge::shake(const std::string &pipe, const QString &programDirectory)
{
    QString failed;
    try {
        const Reference<uno::XComponentContext> local = LocalContext(programDirectory);
        const auto connector = css::connection::Connector::create(local);
        Reference<css::connection::XConnection> connection;
        // NoConnectException means the office has not made its pipe yet, so it is tried again
        // every 10 ms. Any other exception ends the attempt through the outer catches.
        while (!connection.is() && !m_abandoned) {
            try {
                connection = connector->connect(OUString::createFromAscii(("pipe,name=" + pipe).c_str()));
            } catch (const css::connection::NoConnectException &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // The connection is empty here only when abandon() stopped the loop.
        if (connection.is()) {
            m_services->bridge = css::bridge::BridgeFactory::create(local)->createBridge(OUString(), OUString("urp"),
                                                                                         connection, nullptr);
            const Reference<uno::XComponentContext> remote(
                m_services->bridge->getInstance(OUString("StarOffice.ComponentContext")), uno::UNO_QUERY_THROW);
            m_services->desktop = css::frame::Desktop::create(remote);
            m_services->asyncCallback = css::awt::AsyncCallback::create(remote);
            m_services->context = remote;
        }
    } catch (const EngineError &e) {
        // Errors from LocalContext already carry their full message.
        failed = e.message();
    } catch (const uno::Exception &e) {
        failed = u"the office could not be started: "_s + ToQString(e.Message);
    } catch (const std::exception &e) {
        failed = u"the office could not be started: "_s + QString::fromLocal8Bit(e.what());
    }
    // asyncCallback marks success. For example, an abandon before the pipe answered throws nothing
    // but leaves it empty, so the outcome is this generic failure.
    if (failed.isEmpty() && !m_services->asyncCallback.is())
        failed = u"the office could not be started"_s;
    {
        // Stored under the mutex before the wake rings, so the control thread sees the outcome
        // once it wakes.
        std::lock_guard lock(m_mutex);
        m_handshake = failed;
    }
    m_wake->signal();
}

std::optional<QString> OfficeBridge::handshake() const
{
    std::lock_guard lock(m_mutex);
    // nullopt until shake() stores its outcome; an empty text then means the office answered.
    return m_handshake;
}

void OfficeBridge::abandon()
{
    // Read only by the connect loop in shake(); it does not cut short a remote call already under
    // way.
    m_abandoned = true;
}

void OfficeBridge::enterMainThread(std::shared_ptr<MainThreadHold> hold)
{
    m_caller->post([services = m_services, hold] {
        try {
            // The office later calls notify() on its main thread, which serves the hold there.
            services->asyncCallback->addCallback(new MainThreadCall(hold), uno::Any());
        } catch (const uno::Exception &) {
            // The office is gone; the control thread sees it end.
        }
    });
}

} // namespace lindquell
