#include "cli/batch.h"
#include "convert/officeengine.h"
#include "core/version.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace lindquell;

namespace {

struct Result
{
    bool done = false;
    bool converted = false;
    QString reason;
    double seconds = 0;
};

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, bytes.size(), stream);
}

// Ctrl+C and friends: the documents being converted fail at once, no new one starts,
// and the offices end with the engine (their profiles are removed).
std::atomic<bool> cancelled{false};

QString convertOne(WordAutomation &engine, const BatchItem &item, bool docMode)
{
    std::unique_ptr<WordApplication> application = engine.CreateObject();
    std::unique_ptr<WordDocument> document = application->Documents().Open(item.input);
    SaveAsArguments arguments;
    arguments.fileName = item.output;
    arguments.FileFormat = docMode ? 0 : 100;
    document->SaveAs(arguments);
    document.reset();
    try {
        application->Quit();
    } catch (const EngineError &) {
        // The output is complete; a document the office fails to close is its affair.
    }
    return QString();
}

QString seconds(double value)
{
    return QString::number(value, 'f', 2) + u" s"_s;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Answered whatever else the command line holds, unless it comes after "--".
    const QStringList given = app.arguments().mid(1);
    if (given.mid(0, given.contains(u"--"_s) ? given.indexOf(u"--"_s) : given.size()).contains(u"--version"_s)) {
        print(stdout, VersionText(u"lindquell-convert"_s));
        return 0;
    }
    QString error;
    bool help = false;
    const std::optional<BatchOptions> options =
        parseArguments(app.arguments().mid(1), &error, &help);
    if (help) {
        print(stdout, usageText());
        return 0;
    }
    if (!options) {
        print(stderr, u"lindquell-convert: %1\nTry 'lindquell-convert --help'.\n"_s.arg(error));
        return 2;
    }
    if (!QDir().mkpath(options->outputFolder) || !QFileInfo(options->outputFolder).isDir()) {
        print(stderr, u"lindquell-convert: cannot make the output folder %1\n"_s.arg(options->outputFolder));
        return 2;
    }
    const std::vector<BatchItem> items = planBatch(*options);
    if (items.empty()) {
        print(stderr, u"lindquell-convert: nothing to convert: no .doc or .docx file in %1\n"_s.arg(
                          options->paths.join(u", "_s)));
        return 2;
    }

    // Signals go to one thread that waits for them; the workers keep them blocked.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    EngineOptions engineOptions;
    engineOptions.offices = std::min<int>(options->jobs, int(items.size()));
    engineOptions.callTimeout = std::chrono::milliseconds(qint64(options->timeoutSeconds * 1000));
    engineOptions.startTimeout = std::min(engineOptions.startTimeout, engineOptions.callTimeout);
    engineOptions.documentsPerOffice = options->documentsPerOffice;
    // A spare office started ahead costs a run that meets no bad document about as much
    // as it saves at the first crash: it is started once an office was lost.
    // LINDQUELL_SPARE_OFFICE=always|never changes that for measurements.
    using Spare = EngineOptions::Spare;
    const QString spare = qEnvironmentVariable("LINDQUELL_SPARE_OFFICE");
    engineOptions.spare = spare == u"always"_s ? Spare::Always
        : spare == u"never"_s                        ? Spare::Never
                                                     : Spare::AfterLoss;
    QString missing;
    const std::unique_ptr<OfficeEngine> office = LoadOfficeEngine(engineOptions, &missing);
    if (!office) {
        print(stderr, u"lindquell-convert: %1\n"_s.arg(missing));
        return 2;
    }
    OfficeEngine &engine = *office;

    std::thread signalWaiter([&] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        if (signal == SIGUSR2)
            return;
        cancelled = true;
        engine.interrupt();
    });

    QElapsedTimer total;
    total.start();
    std::vector<Result> results(items.size());
    std::mutex mutex;
    std::condition_variable changed;
    // Side by side, the largest documents go first so that no office is left with a big
    // one at the end while the others idle; the report keeps the input order all the same.
    std::vector<size_t> order(items.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (engineOptions.offices > 1) {
        std::vector<qint64> size(items.size());
        for (size_t i = 0; i < items.size(); ++i)
            size[i] = QFileInfo(items[i].input).size();
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return size[a] > size[b]; });
    }
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (;;) {
            const size_t taken = next++;
            if (taken >= items.size())
                return;
            const size_t index = order[taken];
            Result result;
            QElapsedTimer timer;
            timer.start();
            if (!items[index].problem.isEmpty()) {
                result.reason = items[index].problem;
            } else if (cancelled) {
                result.reason = u"not converted: the run was interrupted"_s;
            } else {
                try {
                    convertOne(engine, items[index], options->docMode);
                    result.converted = true;
                } catch (const EngineError &e) {
                    result.reason = cancelled ? u"not converted: the run was interrupted"_s
                                              : e.description();
                } catch (const std::exception &e) {
                    result.reason = QString::fromLocal8Bit(e.what());
                }
            }
            result.seconds = timer.nsecsElapsed() / 1e9;
            result.done = true;
            std::lock_guard lock(mutex);
            results[index] = result;
            changed.notify_all();
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < engineOptions.offices; ++i)
        workers.emplace_back(work);

    const bool terminal = ::isatty(STDOUT_FILENO);
    int converted = 0;
    int failed = 0;
    {
        std::unique_lock lock(mutex);
        for (size_t i = 0; i < items.size(); ++i) {
            while (!results[i].done) {
                if (terminal) {
                    const size_t finished = std::count_if(results.begin(), results.end(),
                                                          [](const Result &r) { return r.done; });
                    print(stdout, u"\r\033[K[%1/%2] %3 s"_s.arg(finished).arg(items.size()).arg(
                                      total.elapsed() / 1000));
                    std::fflush(stdout);
                }
                changed.wait_for(lock, std::chrono::milliseconds(500));
            }
            const Result &result = results[i];
            if (terminal)
                print(stdout, u"\r\033[K"_s);
            if (result.converted) {
                ++converted;
                print(stdout, u"converted  %1 -> %2 (%3)\n"_s.arg(items[i].input, items[i].output,
                                                                 seconds(result.seconds)));
            } else {
                ++failed;
                print(stdout, u"FAILED     %1: %2 (%3)\n"_s.arg(items[i].input, result.reason,
                                                             seconds(result.seconds)));
            }
            std::fflush(stdout);
        }
    }
    for (auto &worker : workers)
        worker.join();
    const double elapsed = total.nsecsElapsed() / 1e9;
    print(stdout, u"%1 documents: %2 converted, %3 failed, in %4 (%5 documents/s)\n"_s
                      .arg(items.size())
                      .arg(converted)
                      .arg(failed)
                      .arg(seconds(elapsed))
                      .arg(QString::number(items.size() / std::max(elapsed, 1e-9), 'f', 2)));
    if (options->statistics) {
        const EngineStatistics s = engine.statistics();
        const double perDocument = s.documents ? 1000.0 / s.documents : 0;
        long first = s.residentKb.empty() ? 0 : s.residentKb.front();
        long last = s.residentKb.empty() ? 0 : s.residentKb.back();
        long peak = s.residentKb.empty() ? 0 : *std::max_element(s.residentKb.begin(), s.residentKb.end());
        print(stdout, u"engine: %1 documents opened; per document %2 ms in calls, %3 ms of them "
                      "in the office, %4 ms added by the engine; %5 s waiting for offices\n"_s
                          .arg(s.documents)
                          .arg(s.callSeconds * perDocument, 0, 'f', 2)
                          .arg(s.officeSeconds * perDocument, 0, 'f', 2)
                          .arg((s.callSeconds - s.officeSeconds) * perDocument, 0, 'f', 2)
                          .arg(s.waitSeconds, 0, 'f', 2));
        print(stdout, u"offices: %1 started, %2 lost, %3 recycled; resident memory after the "
                      "first document %4 MiB, peak %5 MiB, last %6 MiB\n"_s
                          .arg(s.officesStarted)
                          .arg(s.officesLost)
                          .arg(s.officesRecycled)
                          .arg(first / 1024)
                          .arg(peak / 1024)
                          .arg(last / 1024));
        if (qEnvironmentVariableIsSet("LINDQUELL_MEMORY_TRACE")) {
            for (size_t i = 0; i < s.residentKb.size(); ++i)
                print(stdout, u"memory %1 %2\n"_s.arg(i + 1).arg(s.residentKb[i]));
        }
    }
    std::fflush(stdout);
    // Wake the signal thread so it can end.
    ::pthread_kill(signalWaiter.native_handle(), SIGUSR2);
    signalWaiter.join();
    return failed == 0 ? 0 : 1;
}
