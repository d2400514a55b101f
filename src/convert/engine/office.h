#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace lindquell {

// What went wrong with an office, as the one call that met it saw it.
class OfficeError : public std::runtime_error
{
public:
    enum class Kind {
        DidNotStart, // the office did not come up
        Died, // it stopped during the call
        Unreachable, // it was found dead before the call reached it: the document is not to blame
        TimedOut, // the call ran past its limit; the office was killed
        Refused, // the office answered with a failure
        Password, // the document asked for a password, which nobody gives
        Interrupted, // the program is being stopped
    };

    OfficeError(Kind kind, const QString &detail)
        : std::runtime_error(detail.toStdString())
        , m_kind(kind)
        , m_detail(detail)
    {}
    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }

private:
    Kind m_kind;
    QString m_detail;
};

// A document loaded in one office; only that office can read it.
class OfficeDocument
{
public:
    virtual ~OfficeDocument() = default;
};

// One office process and everything it owns. The office starts on its own as soon as it
// is made and tells its maker how the start went; its calls are made by the one caller
// that leases it, each waiting for the office's answer or failure. Destroying it ends the
// process and removes its profile.
class Office
{
public:
    virtual ~Office() = default;

    struct Opened
    {
        std::shared_ptr<OfficeDocument> document;
        QString filter; // the import filter the office chose
    };
    virtual Opened open(const QString &path) = 0;
    // Writes the document with `filter` to `file`, which lies in workFolder().
    virtual void store(const std::shared_ptr<OfficeDocument> &document, const QString &file, const QString &filter) = 0;
    virtual void close(const std::shared_ptr<OfficeDocument> &document) = 0;
    // The office goes back to its own work: one document's calls are over.
    virtual void release() = 0;

    // A folder in the office's private profile; the office writes nowhere else.
    virtual QString workFolder() const = 0;
    virtual void setCallTimeout(std::chrono::milliseconds timeout) = 0;

    // False once the process ended or a call on it died or timed out.
    virtual bool usable() const = 0;
    virtual int documentsOpened() const = 0;
    virtual long residentKb() const = 0;
    // Seconds the office's main thread spent on our work.
    virtual double officeSeconds() const = 0;

    // From any thread: the call under way, and every later one, fails with Interrupted;
    // the process ends.
    virtual void interrupt() = 0;
};

// Told once, from an office's own thread, how its start went: nullptr when it answers,
// otherwise the failure.
using OfficeStarted = std::function<void(Office *office, const OfficeError *failure)>;

// Makes a new office, which starts at once.
using OfficeFactory = std::function<std::shared_ptr<Office>(OfficeStarted started)>;

} // namespace lindquell
