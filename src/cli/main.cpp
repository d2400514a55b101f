#include "cli/command.h"
#include "core/filename.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <thread>

#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace lindquell;

namespace {

// A file name goes out as the bytes it came in as.
void Write(FILE *stream, const QString &text)
{
    const QByteArray bytes = EncodeFileName(text);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char *argv[])
{
    // From argv itself: Qt's decoding would turn a name that is not UTF-8 into another.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(DecodeFileName(QByteArray(argv[i])));
    QCoreApplication app(argc, argv);

    // Signals go to one thread that waits for them; every other thread keeps them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR2})
        sigaddset(&stopSignals, signal);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Interruption interruption;
    std::thread signalWaiter([&] {
        for (int count = 0;; ++count) {
            int signal = 0;
            sigwait(&stopSignals, &signal);
            if (signal == SIGUSR2)
                return;
            // A second Ctrl+C stops at once; the offices end with their parent.
            if (count > 0)
                ::_exit(ExitSignalBase + signal);
            // On a terminal, the progress line makes way.
            Write(stderr,
                  QStringLiteral("%1lindquell-convert: stopping: no new document starts, "
                                 "the ones under way are ended (again to stop at once)\n")
                      .arg(::isatty(STDERR_FILENO) ? QStringLiteral("\r\033[K") : QString()));
            interruption.request(signal);
        }
    });

    CommandContext context;
    context.print = [](const QString &text) { Write(stdout, text); };
    context.printError = [](const QString &text) { Write(stderr, text); };
    context.readStandardInput = [] {
        QFile in;
        return in.open(stdin, QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    context.loadEngine
        = [](const EngineOptions &options, QString *error) { return LoadDocumentEngine(options, error); };
    context.interruption = &interruption;
    context.terminal = ::isatty(STDOUT_FILENO);
    context.errorTerminal = ::isatty(STDERR_FILENO);
    context.terminalWidth = [] {
        winsize size{};
        return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
    };
    context.keepMemoryPrivate = [] {
        // Neither a core file nor another process of the user may read the passwords;
        // the offices started after this inherit the core limit.
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::prctl(PR_SET_DUMPABLE, 0);
    };
    const int status = ConvertCommand(context).run(arguments);

    // Wake the signal thread so that it ends.
    ::pthread_kill(signalWaiter.native_handle(), SIGUSR2);
    signalWaiter.join();
    return status;
}
