#pragma once

#include <QString>

namespace lindquell {

// This machine's name, as temporary names carry it.
QString HostName();

// Names of our temporary files and folders carry the host and the process that made
// them, so that a later run, possibly on another machine sharing the folder, removes
// only what a dead process of its own host left.
QString OwnerTag();
// True when `tag` (as OwnerTag() made it) names this host and a process that is gone.
bool OwnerGone(const QString &tag);

// The private profile every office of one engine starts from. The office reads its
// settings from it instead of working them out at its first start: the product version
// that skips the office's first-start work (its graphics tests among them) and the
// safety settings (no macros, no links updated or fetched, no locks, no backups).
class OfficeProfileTemplate
{
public:
    // Reads the version from the office installed in programDirectory.
    explicit OfficeProfileTemplate(const QString &programDirectory);

    // The registry settings written into every profile.
    QByteArray registry() const { return m_registry; }
    QString version() const { return m_version; }

    // Makes a fresh profile folder in the temporary folder: user/ with the settings,
    // tmp/ for the office's temporary files, work/ for its outputs. Returns the folder,
    // or an empty string with the reason in *error.
    QString makeProfile(QString *error) const;

    // Profiles of this host's dead processes, and the pipes their offices left.
    static void removeAbandoned();

private:
    QString m_version;
    QByteArray m_registry;
};

// The socket an office makes for its single-instance check, named after its profile; a
// killed office leaves it behind.
QByteArray SingleInstancePipe(const QString &profile);

// The text on an office's command line that marks it as ours, not the user's.
inline constexpr char OfficeProfileMarker[] = "lindquell-office-";

} // namespace lindquell
