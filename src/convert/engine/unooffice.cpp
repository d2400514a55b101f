// The caller's thread: the one caller that leases the office makes each call a typed
// request for the control thread, waits for its answer and turns the result into an
// EngineError. Only the document count is this class's own; the rest it asks of the
// control thread's atomics.
#include "convert/engine/unooffice.h"

#include "convert/engine/documentfonts.h"
#include "convert/engine/officecontrol.h"
#include "convert/engine/unocensus.h"
#include "convert/engine/unodocument.h"
#include "core/logging.h"
#include "core/systemerror.h"

#include <atomic>

using namespace Qt::StringLiterals;
using css::uno::Reference;

namespace lindquell {

namespace {

const char *ResultText(CallResult result)
{
    switch (result) {
    case CallResult::Done:
        return "";
    case CallResult::Failed:
        return ", refused";
    case CallResult::Died:
        return ", the office died";
    case CallResult::Unreachable:
        return ", the office was gone";
    case CallResult::TimedOut:
        return ", timed out";
    case CallResult::TooLarge:
        return ", past the memory limit";
    case CallResult::Interrupted:
    case CallResult::Pending:
        break;
    }
    return ", interrupted";
}

class UnoOffice : public Office
{
public:
    UnoOffice(const UnoOfficeSetup &setup, OfficeStarted started)
        : m_callTimeout(setup.callTimeout)
        , m_control(setup, this, std::move(started))
    {}

    Opened open(const QString &path, const std::shared_ptr<const QStringList> &passwords,
                const QString &filter) override;
    Stored store(const std::shared_ptr<OfficeDocument> &document, const QString &file, const Store &how) override;
    Census census(const std::shared_ptr<OfficeDocument> &document, bool fonts) override;
    void close(const std::shared_ptr<OfficeDocument> &document) override;
    void endWork() override { m_control.endWork(); }
    QString workFolder() const override { return m_control.workFolder(); }
    bool usable() const override { return m_control.running() && !m_control.interrupted(); }
    int documentsOpened() const override { return m_documents; }
    long residentKb() const override { return m_control.residentKb(); }
    double officeSeconds() const override { return m_control.officeSeconds(); }
    Isolation isolation() const override { return m_control.isolation(); }
    void interrupt() override { m_control.interrupt(); }

private:
    // Waits for the control thread's answer; the office's words go to *failure.
    CallResult call(OfficeCall what, OfficeWork work, UnoDocument &document, QString *failure);
    [[noreturn]] void fail(CallResult result, const QString &doing, const QString &path, const QString &failure,
                           Reason refused = Reason::WriteFailed);

    const std::chrono::milliseconds m_callTimeout;
    std::atomic<int> m_documents{0};
    // Last: its thread may call back into this office as soon as it runs.
    OfficeControl m_control;
};

CallResult UnoOffice::call(OfficeCall what, OfficeWork work, UnoDocument &document, QString *failure)
{
    const auto request = std::make_shared<OfficeRequest>(what, std::move(work));
    const auto begun = std::chrono::steady_clock::now();
    m_control.submit(request);
    const CallResult result = request->wait();
    *failure = request->failure();
    // One line a document, told when it is done with.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    document.timings << u"%1 %2 ms%3"_s.arg(QLatin1StringView(StageName(what)))
                            .arg(took.count())
                            .arg(QLatin1StringView(ResultText(result)));
    if (result != CallResult::Done || what == OfficeCall::Close) {
        qCInfo(lcOffice, "pid %d %s: %s", m_control.pid(), qUtf8Printable(document.path),
               qUtf8Printable(document.timings.join(u", "_s)));
        document.timings.clear();
    }
    return result;
}

void UnoOffice::fail(CallResult result, const QString &doing, const QString &path, const QString &failure,
                     Reason refused)
{
    const QStringList logs = m_control.officeLogs();
    switch (result) {
    case CallResult::Died:
        throw EngineError(Reason::CrashedOffice, u"the office process stopped while %1 %2"_s.arg(doing, path), logs);
    case CallResult::Unreachable:
        throw OfficeGone(Reason::CrashedOffice, u"the office process stopped before %1 %2"_s.arg(doing, path), logs);
    case CallResult::TimedOut:
        throw EngineError(Reason::Timeout,
                          u"the office did not finish %1 %2 within %3"_s.arg(doing, path, Seconds(m_callTimeout)),
                          logs);
    case CallResult::Interrupted:
        throw EngineError(Reason::Interrupted, u"the run was interrupted while %1 %2"_s.arg(doing, path));
    case CallResult::TooLarge:
        throw EngineError(Reason::TooLarge, failure);
    default:
        throw EngineError(refused, failure);
    }
}

Office::Opened UnoOffice::open(const QString &path, const std::shared_ptr<const QStringList> &passwords,
                               const QString &knownFilter)
{
    // The .doc import asks for a password once and fails on a wrong one, where others ask
    // again: a load is tried again from the next candidate while any are left.
    for (int first = 0;;) {
        auto document = std::make_shared<UnoDocument>();
        document->path = path;
        const rtl::Reference<AbortingInteractionHandler> handler(new AbortingInteractionHandler(passwords, first));
        auto filter = std::make_shared<QString>(knownFilter);
        QString failure;
        const CallResult result
            = call(OfficeCall::Open, OpenWork(path, document, handler, filter), *document, &failure);
        if (result != CallResult::Unreachable && result != CallResult::Interrupted)
            ++m_documents;
        const int tried = handler->passwordsTried;
        if (!handler->passwordRequested) {
            if (result != CallResult::Done)
                fail(result, u"opening"_s, path, failure, Reason::NotADocument);
            return Opened{document, *filter, 0};
        }
        // A load that asked for a password and ended well was opened by the last one given.
        if (result == CallResult::Done && tried > first)
            return Opened{document, *filter, tried};
        if (result == CallResult::Done)
            close(document);
        if (result != CallResult::Done && result != CallResult::Failed)
            fail(result, u"opening"_s, path, failure, Reason::NotADocument);
        if (tried <= first || !passwords || tried >= passwords->size())
            throw EngineError(Reason::Password, u"the file is password-protected"_s);
        first = tried;
    }
}

Office::Stored UnoOffice::store(const std::shared_ptr<OfficeDocument> &document, const QString &file, const Store &how)
{
    auto &loaded = static_cast<UnoDocument &>(*document);
    QString failure;
    auto stored = std::make_shared<Stored>();
    const CallResult result = call(OfficeCall::Store, StoreWork(loaded.component, file, how, stored), loaded, &failure);
    if (result != CallResult::Done)
        fail(result == CallResult::Unreachable ? CallResult::Died : result, u"saving"_s, file, failure);
    return *stored;
}

Census UnoOffice::census(const std::shared_ptr<OfficeDocument> &document, bool fonts)
{
    auto &loaded = static_cast<UnoDocument &>(*document);
    QString failure;
    auto census = std::make_shared<Census>();
    // The fonts come from the file, read here: asking the office costs a call a style.
    std::optional<QStringList> used = fonts ? DocumentFonts(loaded.path) : std::nullopt;
    const CallResult result
        = call(OfficeCall::Census, CensusWork(loaded.component, fonts, std::move(used), census), loaded, &failure);
    if (result != CallResult::Done)
        fail(result == CallResult::Unreachable ? CallResult::Died : result, u"counting what is in"_s, loaded.path,
             failure, Reason::NotADocument);
    return *census;
}

void UnoOffice::close(const std::shared_ptr<OfficeDocument> &document)
{
    auto &loaded = static_cast<UnoDocument &>(*document);
    if (!loaded.component.is())
        return;
    const Reference<css::lang::XComponent> component = loaded.component;
    loaded.component.clear();
    // A dead office took its documents with it.
    if (!m_control.running())
        return;
    QString failure;
    const CallResult result = call(OfficeCall::Close, CloseWork(component), loaded, &failure);
    if (result == CallResult::TimedOut || result == CallResult::Interrupted)
        fail(result, u"closing"_s, u"a document"_s, failure);
}

} // namespace

std::shared_ptr<Office> StartUnoOffice(const UnoOfficeSetup &setup, OfficeStarted started)
{
    return std::make_shared<UnoOffice>(setup, std::move(started));
}

} // namespace lindquell
