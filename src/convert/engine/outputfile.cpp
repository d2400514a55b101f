/*
 * Copies a converted document into place beside its target. The bytes go into a new temporary file
 * that is synced and closed with every result checked, and a rename then replaces the target, so a
 * reader sees either the old file or the whole new one. Fd closes descriptors on every exit path,
 * and Fail turns an errno into the EngineError that callers receive.
 */
#include "convert/engine/outputfile.h"

#include "convert/engineerror.h"
#include "convert/outputtemporaries.h"
#include "core/filename.h"
#include "core/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

class Fd
{
public:
    explicit Fd(int fd)
        : m_fd(fd)
    {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    int get() const { return m_fd; }
    // Closing can report a failed write-back; it counts.
    int release()
    {
        const int fd = m_fd;
        // The field is cleared first so that the destructor never closes the descriptor a second
        // time, whatever close returns.
        m_fd = -1;
        return ::close(fd);
    }

private:
    int m_fd;
};

[[noreturn]] void Fail(int error, const QString &shown)
{
    // A full disk or an exceeded quota becomes NoSpace; every other error is reported as a failed
    // write.
    throw EngineError(error == ENOSPC || error == EDQUOT ? Reason::NoSpace : Reason::WriteFailed,
                      u"could not save %1: %2"_s.arg(shown, ErrorText(error)));
}

void CopyAll(int from, int to, const QString &shown)
{
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(from, buffer, sizeof buffer);
        // A read or write cut short by a signal is tried again. A write may also take fewer bytes
        // than it was given, so the inner loop continues from where it stopped.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail(errno, shown);
        if (got == 0)
            return;
        const char *at = buffer;
        while (got > 0) {
            const ssize_t put = ::write(to, at, size_t(got));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                Fail(errno, shown);
            at += put;
            got -= put;
        }
    }
}

} // namespace

void InstallOutput(const QString &source, const QString &target, const QString &shown, mode_t inputMode)
{
    const QString folder = QFileInfo(target).absolutePath();
    RemoveStaleTemporaries(folder);
    const QByteArray targetName = EncodeFileName(target);
    struct stat old;
    // Whether a file already has the target's name decides the temporary file's mode below.
    const bool replacing = ::stat(targetName.constData(), &old) == 0;

    Fd in(::open(EncodeFileName(source).constData(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        Fail(errno, shown);
    const QByteArray temporary = EncodeFileName(TemporaryOutputName(folder));
    // A private document stays private: the kernel takes the umask (or the folder's
    // default ACL) off the input's permissions.
    Fd out(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, replacing ? 0600 : inputMode & 0777));
    if (out.get() < 0)
        Fail(errno, shown);
    try {
        // A replaced target keeps its exact mode, special bits included, because fchmod is not
        // reduced by the umask. The temporary file was made 0600, so no one else can read it
        // before this point.
        if (replacing && ::fchmod(out.get(), old.st_mode & 07777) != 0)
            Fail(errno, shown);
        CopyAll(in.get(), out.get(), shown);
        if (::fsync(out.get()) != 0)
            Fail(errno, shown);
        if (out.release() != 0)
            Fail(errno, shown);
        // The rename comes last, so any earlier failure leaves the target untouched.
        if (::rename(temporary.constData(), targetName.constData()) != 0)
            Fail(errno, shown);
    } catch (...) {
        ::unlink(temporary.constData());
        // The temporary file is removed before the error goes on; out still closes it during
        // unwinding if it is open.
        throw;
    }
    // The rename itself reaches the disk with its folder.
    Fd dir(::open(EncodeFileName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failed folder sync is not reported, since the document is already in place.
    if (dir.get() >= 0)
        ::fsync(dir.get());
}

} // namespace lindquell
