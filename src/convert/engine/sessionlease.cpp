/*
 * Carries a lease on one office from the pool, through the documents opened on it, and back. take
 * borrows the office and notes its office time. closeAll closes every document and removes its
 * copy, then calls giveBack, which adds the lease's documents, times and memory to the engine's
 * statistics under the engine's lock and returns the office. Rethrow and TakeCensus turn an office
 * error into one that names the document and what was being done to it.
 */
#include "convert/engine/sessionlease.h"

#include "convert/engine/documentcheck.h"
#include "convert/engine/officecopy.h"
#include "convert/outputrules.h"
#include "core/systemerror.h"

#include <mutex>

using namespace Qt::StringLiterals;

namespace lindquell {

void Lease::take()
{
    office = engine->pool.lease();
    // Only the office time spent after this point is added to the statistics at giveBack.
    officeSecondsAtLease = office->officeSeconds();
}

void Lease::giveBack()
{
    // Without an office there is nothing to record or return.
    if (!office)
        return;
    office->endWork();
    // The memory figure is read outside the lock, and only from a usable office. It is kept only
    // when this lease opened at least one document.
    const long resident = office->usable() ? office->residentKb() : 0;
    {
        std::lock_guard lock(engine->mutex);
        EngineStatistics &s = engine->statistics;
        s.documents += opened;
        s.callSeconds += callSeconds;
        s.officeSeconds += office->officeSeconds() - officeSecondsAtLease;
        if (opened > 0)
            s.residentKb.push_back(resident);
    }
    callSeconds = 0;
    opened = 0;
    engine->pool.giveBack(std::move(office));
}

void Lease::closeAll()
{
    const auto start = Clock::now();
    std::optional<EngineError> failure;
    // Every document is closed and its copy removed, even after a failure. Only the first failure
    // is kept, as Interrupted or else as Timeout.
    for (const auto &document : documents) {
        try {
            if (office && document->loaded)
                office->close(document->loaded);
        } catch (const EngineError &e) {
            if (!failure)
                failure = EngineError(e.reason() == Reason::Interrupted ? Reason::Interrupted : Reason::Timeout,
                                      u"the office did not finish closing %1: %2"_s.arg(document->path, e.message()));
        }
        document->loaded.reset();
        RemoveCopy(document->copy);
    }
    documents.clear();
    callSeconds += SecondsSince(start);
    // The office goes back to the pool before the failure is thrown.
    giveBack();
    if (failure)
        throw *failure;
}

// What the office said, in the user's terms: which document, doing what.
[[noreturn]] void Rethrow(const EngineError &e, const QString &doing, const QString &path,
                          std::chrono::milliseconds timeout)
{
    switch (e.reason()) {
    case Reason::CrashedOffice:
        throw e.retold(Reason::CrashedOffice, u"the office process stopped while %1 %2"_s.arg(doing, path));
    case Reason::Timeout:
        throw e.retold(Reason::Timeout,
                       u"the office did not finish %1 %2 within %3"_s.arg(doing, path, Seconds(timeout)));
    case Reason::OfficeDidNotStart:
        // A start failure keeps its own message, which names no document.
        throw e.retold(e.reason(), e.message());
    case Reason::TooLarge:
        throw e.retold(Reason::TooLarge, u"could not convert %1: %2"_s.arg(path, e.message()));
    case Reason::Interrupted:
        Interrupted(path);
    case Reason::Password:
        throw EngineError(Reason::Password, u"could not open %1: the file is password-protected"_s.arg(path));
    default:
        break;
    }
    // Every reason not handled above reads as a file the office cannot open.
    throw EngineError(Reason::NotADocument, u"could not open %1: LibreOffice cannot read this file"_s.arg(path));
}

// The census of a loaded document; whether it is signed is read from its file.
Census TakeCensus(Office &office, const OpenDocument &document, bool fonts, std::chrono::milliseconds timeout)
{
    Census census;
    try {
        census = office.census(document.loaded, fonts);
    } catch (const EngineError &e) {
        Rethrow(e, u"reading"_s, document.path, timeout);
    }
    // Whether the document is signed comes from its copy on disk, not from the office.
    census.counts[u"signed"_s] = HasSignature(document.copy);
    return census;
}

} // namespace lindquell
