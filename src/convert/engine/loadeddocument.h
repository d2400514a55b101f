#pragma once

#include "convert/documentengine.h"
#include "convert/engine/sessionlease.h"

#include <memory>

// A document open in a session's office, on the session's thread: stored to its output
// with the checks around each store (whole, protected as asked, counted back on request),
// or staged for the window's run.
namespace lindquell {

class LoadedDocument : public EngineDocument
{
public:
    LoadedDocument(std::shared_ptr<Lease> lease, std::shared_ptr<OpenDocument> document)
        : m_lease(std::move(lease))
        , m_document(std::move(document))
    {}

    StoreResult storeWith(const QString &path, Format format, const StoreOptions &options) override
    {
        StoreResult result;
        timed([&] { result = storeWhole(path, format, options); });
        return result;
    }
    std::unique_ptr<StagedDocument> stage(Format format) override
    {
        std::unique_ptr<StagedDocument> staged;
        timed([&] { staged = stageWhole(format); });
        return staged;
    }
    std::optional<Census> census() const override { return m_document->census; }
    int passwordLine() const override { return m_document->passwordLine; }

private:
    template<typename Call> void timed(const Call &call)
    {
        const auto start = Clock::now();
        try {
            call();
        } catch (...) {
            m_lease->callSeconds += SecondsSince(start);
            throw;
        }
        m_lease->callSeconds += SecondsSince(start);
    }
    StoreResult storeWhole(const QString &path, Format format, const StoreOptions &options);
    std::unique_ptr<StagedDocument> stageWhole(Format format);
    Office::Store storeRequest(Format format, const StoreOptions &options) const;
    // Has the office write the document into its profile and checks it whole; returns
    // the file, which the caller removes. Failures name the document as `shown`.
    QString writeInOffice(Format format, const QString &shown, const Office::Store &how, Office::Stored &stored);
    void checkOutput(const QString &file, const QString &path, Format format, const Office::Store &how);
    Census outputCensus(const QString &file, const QString &path, const Office::Store &how, const QString &filter);

    std::shared_ptr<Lease> m_lease;
    std::shared_ptr<OpenDocument> m_document;
};

} // namespace lindquell
