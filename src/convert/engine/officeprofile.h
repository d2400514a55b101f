#pragma once

#include "core/ownertag.h"

#include <QString>

#include <mutex>

namespace lindquell {

// The private profile every office of one engine starts from. The office reads its
// settings from it instead of working them out at its first start: the product version
// that skips the office's first-start work (its graphics tests among them) and the
// safety settings (no macros, no links updated or fetched, no locks, no backups).
//
// What the office makes in a new profile at its first start (its extension registry,
// copies of its presets) costs about a third of a start. The first office that has
// worked leaves a copy of it, which later offices of the run, and of later runs (it is
// kept in `cacheFolder`), start from; an office of another version makes its own again.
// The copy is written whole, with a list of what it holds, before it is renamed into
// place; a copy that does not match its list (cut short by a crash, damaged) is never
// started from, and the next office that works replaces it.
class OfficeProfileTemplate
{
public:
    // For the office installed in programDirectory, whose version is read (and
    // abandoned profiles removed) when the first profile is made. An empty cacheFolder
    // keeps nothing across runs.
    OfficeProfileTemplate(const QString &programDirectory, const QString &cacheFolder);

    // The registry settings written into every profile.
    QByteArray registry() const;
    QString version() const;

    // Makes a fresh profile folder in the temporary folder: user/ with the settings (and
    // what an earlier office made, when there is such a copy), tmp/ for the office's
    // temporary files, work/ for its outputs. Returns the folder, or an empty string
    // with the reason in *error. *fromTemplate tells whether it holds that copy.
    QString makeProfile(QString *error, bool *fromTemplate = nullptr) const;
    // The same without the copy.
    QString makeFreshProfile(QString *error) const;
    // Keeps a copy of what the office made in `profile`, when none is kept yet; returns
    // whether this call kept it.
    bool learnFrom(const QString &profile);
    // Where the copy is read from, empty when there is none.
    QString learned() const;
    // An office did not start from the copy `learned`, and did from a fresh profile: the
    // copy is removed, unless replaced meanwhile, and the next office that works leaves a
    // new one.
    void discard(const QString &learned);

    // Profiles of this host's dead processes, and the pipes their offices left.
    static void removeAbandoned();

private:
    void prepare() const;
    void read();
    QString make(QString *error, bool *fromTemplate, bool fresh) const;
    // Not to be started from again by this engine (another run may still replace it).
    void forget(const QString &learned) const;

    const QString m_programDirectory;
    const QString m_cacheFolder;
    mutable std::once_flag m_prepared;
    QString m_version;
    QByteArray m_build;
    QByteArray m_registry;
    QString m_cache; // cacheFolder/<version and installation>, may be empty
    mutable std::mutex m_mutex;
    mutable bool m_learning = false;
    mutable QString m_learned;
};

// The socket an office makes for its single-instance check, named after its profile; a
// killed office leaves it behind.
QByteArray SingleInstancePipe(const QString &profile);

// The text on an office's command line that marks it as ours, not the user's.
inline constexpr char OfficeProfileMarker[] = "lindquell-office-";

} // namespace lindquell
