#pragma once

#include <QString>

#include <stdexcept>

namespace lindquell {

// A failure to write an output, with the system's error number.
class OutputFailure : public std::runtime_error
{
public:
    OutputFailure(int error, const QString &detail)
        : std::runtime_error(detail.toStdString())
        , m_error(error)
    {}
    int error() const { return m_error; }

private:
    int m_error;
};

// Puts a finished document into the user's folder: the bytes of `source` go to a short
// hidden temporary name beside `target`, reach the disk (every write, fsync and close
// checked), and replace `target` by a rename; on any failure the temporary file goes
// and `target` stays as it was. A new output gets the mode a new file gets (0666 less
// the umask); a replaced one keeps its mode. Throws OutputFailure.
void InstallOutput(const QString &source, const QString &target);

// The temporary names this process uses in `folder`: ".lindquell-HOST-PID-N.tmp", short
// enough for any final name. Temporary files of this host's dead processes are removed
// (once per folder and run); another host's, or a live process's, are left alone.
QString TemporaryOutputName(const QString &folder);
void RemoveStaleTemporaries(const QString &folder);

} // namespace lindquell
