// The document work itself, and the small helpers every use of the office's runtime
// needs. The work is made on the caller's thread and runs on the office's main thread;
// the objects it shares with the caller (the document, the interaction handler, the
// filter's name) are written there and read by the caller only after the answer.
#pragma once

#include "convert/engine/office.h"
#include "convert/engine/officerequest.h"

#include <QStringList>

#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <cppuhelper/implbase1.hxx>
#include <rtl/ref.hxx>
#include <rtl/ustring.hxx>

#include <atomic>

namespace lindquell {

rtl::OUString ToOUString(const QString &s);
QString ToQString(const rtl::OUString &s);
rtl::OUString FileUrl(const QString &path);

// Thrown by document work that fails in our terms rather than the office's.
struct WorkFailure
{
    QString description;
};

struct UnoDocument : OfficeDocument
{
    css::uno::Reference<css::lang::XComponent> component;
    // The caller's, for its log line.
    QString path;
    QStringList timings;
};

// Nothing may wait for a person: a password request is answered from the candidates
// given, one after the other, and every other request, or a password request once they
// are used up, is aborted. Only the number of the candidate is remembered.
class AbortingInteractionHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler>
{
public:
    // Candidates from `first` on are given.
    explicit AbortingInteractionHandler(std::shared_ptr<const QStringList> passwords = nullptr, int first = 0)
        : passwordsTried(first)
        , m_passwords(std::move(passwords))
    {}
    void SAL_CALL handle(const css::uno::Reference<css::task::XInteractionRequest> &request) override;

    std::atomic<bool> passwordRequested{false};
    // The candidates given so far; the last one opened the document when its load ended well.
    std::atomic<int> passwordsTried;

private:
    const std::shared_ptr<const QStringList> m_passwords;
};

// Loads `path` hidden, read-only, without macros or link updates, into `document`; the
// import filter the office chose goes to `filter`.
OfficeWork OpenWork(const QString &path, std::shared_ptr<UnoDocument> document,
                    rtl::Reference<AbortingInteractionHandler> handler, std::shared_ptr<QString> filter);
// Stores as `how` says; what it found of a VBA project goes to `stored`. A document whose
// project is refused is not stored.
OfficeWork StoreWork(css::uno::Reference<css::lang::XComponent> component, const QString &file,
                     const Office::Store &how, std::shared_ptr<Office::Stored> stored);
OfficeWork CloseWork(css::uno::Reference<css::lang::XComponent> component);

} // namespace lindquell
