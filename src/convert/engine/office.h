#pragma once

#include "convert/census.h"
#include "convert/documentengine.h"
#include "convert/engineerror.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace lindquell {

// Thrown by an office for a call that never reached it: the office was found dead
// before the call began, so the document is not to blame and another office may take it.
class OfficeGone : public EngineError
{
public:
    using EngineError::EngineError;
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
//
// Calls throw EngineError: OfficeDidNotStart, CrashedOffice (OfficeGone when the call
// never reached the office), Timeout, Interrupted, Password, NotADocument (an open the
// office refused), WriteFailed (a store it refused). Messages are the office's side of
// the story ("the office process stopped while saving X"); the engine puts them in the
// user's terms.
class Office
{
public:
    virtual ~Office() = default;

    struct Opened
    {
        std::shared_ptr<OfficeDocument> document;
        QString filter; // the import filter the office chose
        int passwordLine = 0; // which of the passwords opened it (from 1); 0: none was asked for
    };
    // `passwords` answer the office's password requests in turn; without them a
    // protected document fails with Password. A known `filter` spares the office its
    // detection of the format (for a file we wrote ourselves).
    virtual Opened open(const QString &path, const std::shared_ptr<const QStringList> &passwords = nullptr,
                        const QString &filter = {})
        = 0;

    struct Store
    {
        QString filter;
        QString filterWithMacros; // used instead when the document holds a VBA project
        bool removeMacros = false; // leave a VBA project out
        bool refuseMacros = false; // fail with HasMacros when there is one
        QString password; // protects the output with it when not empty
        bool ooxmlEncryption = false; // the password as .docx encryption data
    };
    struct Stored
    {
        bool hadMacros = false;
        bool withMacros = false; // written with filterWithMacros
    };
    // Writes the document to `file`, which lies in workFolder().
    virtual Stored store(const std::shared_ptr<OfficeDocument> &document, const QString &file, const Store &how) = 0;
    // Counts what the document holds; `fonts` walks its text for the fonts it uses.
    virtual Census census(const std::shared_ptr<OfficeDocument> &document, bool fonts) = 0;
    virtual void close(const std::shared_ptr<OfficeDocument> &document) = 0;
    // One caller's documents are done: the office's main thread goes back to its own work.
    virtual void endWork() = 0;

    // A folder in the office's private profile; the office writes nowhere else.
    virtual QString workFolder() const = 0;

    // False once the process ended or a call on it died or timed out.
    virtual bool usable() const = 0;
    virtual int documentsOpened() const = 0;
    virtual long residentKb() const = 0;
    // Seconds the office's main thread spent on our work.
    virtual double officeSeconds() const = 0;
    // How the office is kept from the network and the user's files; Unknown until it
    // started.
    virtual Isolation isolation() const { return Isolation::Unknown; }

    // From any thread: the call under way, and every later one, fails with Interrupted;
    // the process ends.
    virtual void interrupt() = 0;
};

// Told once, from an office's own thread, how its start went: nullptr when it answers,
// otherwise the failure (OfficeDidNotStart or Interrupted).
using OfficeStarted = std::function<void(Office *office, const EngineError *failure)>;

// Makes a new office, which starts at once.
using OfficeFactory = std::function<std::shared_ptr<Office>(OfficeStarted started)>;

} // namespace lindquell
