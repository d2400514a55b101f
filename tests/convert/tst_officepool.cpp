#include "convert/engine/officepool.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;
using namespace lindquell;

namespace {

// What the fake offices do when they start: answer, fail, or hang until released.
struct Script
{
    std::mutex mutex;
    std::condition_variable changed;
    // Outcome of each start in order; past the end, starts answer.
    std::vector<bool> starts;
    bool hang = false; // starts wait for release() or interrupt()
    std::atomic<int> made{0};
    std::atomic<int> alive{0};
    bool released = false;
    std::vector<std::chrono::steady_clock::time_point> times; // of each start

    bool next()
    {
        std::lock_guard lock(mutex);
        times.push_back(std::chrono::steady_clock::now());
        const size_t index = size_t(made++);
        return index >= starts.size() || starts[index];
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
};

// An office that starts on a thread of its own, as the real one does, and counts its
// documents.
class FakeOffice : public Office
{
public:
    FakeOffice(Script &script, OfficeStarted started)
        : m_script(script)
    {
        ++m_script.alive;
        const bool answers = script.next();
        m_thread = std::thread([this, answers, started = std::move(started)] {
            if (m_script.hang) {
                std::unique_lock lock(m_script.mutex);
                m_script.changed.wait(lock, [&] { return m_script.released || m_interrupted; });
            }
            if (m_interrupted) {
                const EngineError error(Reason::Interrupted, u"interrupted"_s);
                started(this, &error);
            } else if (answers) {
                m_usable = true;
                started(this, nullptr);
            } else {
                const EngineError error(Reason::OfficeDidNotStart, u"the office could not be started: no"_s);
                started(this, &error);
            }
        });
    }
    ~FakeOffice() override
    {
        interrupt();
        m_thread.join();
        --m_script.alive;
    }

    Opened open(const QString &, const std::shared_ptr<const QStringList> &, const QString &) override
    {
        ++m_documents;
        return {std::make_shared<OfficeDocument>(), u"MS Word 97"_s};
    }
    Stored store(const std::shared_ptr<OfficeDocument> &, const QString &, const Store &) override { return {}; }
    Census census(const std::shared_ptr<OfficeDocument> &, bool) override { return {}; }
    void close(const std::shared_ptr<OfficeDocument> &) override {}
    void endWork() override {}
    QString workFolder() const override { return {}; }
    bool usable() const override { return m_usable && !m_interrupted; }
    int documentsOpened() const override { return m_documents; }
    long residentKb() const override { return 0; }
    double officeSeconds() const override { return 0; }
    void interrupt() override
    {
        std::lock_guard lock(m_script.mutex);
        m_interrupted = true;
        m_script.changed.notify_all();
    }
    void die() { m_usable = false; }

private:
    Script &m_script;
    std::atomic<bool> m_usable{false};
    std::atomic<bool> m_interrupted{false};
    std::atomic<int> m_documents{0};
    std::thread m_thread;
};

OfficeFactory Factory(Script &script)
{
    return [&script](OfficeStarted started) { return std::make_shared<FakeOffice>(script, std::move(started)); };
}

OfficePool::Options Offices(int offices, EngineOptions::Spare spare = EngineOptions::Spare::Never, int recycle = 0)
{
    OfficePool::Options options;
    options.offices = offices;
    options.spare = spare;
    options.documentsPerOffice = recycle;
    return options;
}

// Leases in a thread of its own; the outcome is read with get().
std::future<std::shared_ptr<Office>> LeaseLater(OfficePool &pool)
{
    return std::async(std::launch::async, [&pool] { return pool.lease(); });
}

std::optional<Reason> FailureOf(std::future<std::shared_ptr<Office>> &lease)
{
    try {
        lease.get();
    } catch (const EngineError &e) {
        return e.reason();
    }
    return std::nullopt;
}

} // namespace

class TestOfficePool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void severalOfficesWorkSideBySide();
    void aStartFailureIsRetriedOnceForEveryWaiter();
    void twoFailedStartsInARowEndTheRunUntilTheNext();
    void patientPoolPausesLongerAfterEachFailedStart_data();
    void patientPoolPausesLongerAfterEachFailedStart();
    void backgroundStartFailureIsToldOnlyWhenNobodyWaits();
    void officeIsReplacedAfterItsDocumentsWithASuccessorAhead();
    void deadOfficeIsDroppedAndASpareStarted();
    void shutdownEndsWaitersAndOffices();
    void interruptEndsAStartAtOnce();
};

void TestOfficePool::severalOfficesWorkSideBySide()
{
    Script script;
    OfficePool pool(Offices(2), Factory(script));
    auto first = pool.lease();
    auto second = pool.lease();
    QVERIFY(first && second && first != second);
    // A third caller waits for one of the two; no third office is started.
    auto third = LeaseLater(pool);
    QCOMPARE(third.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    QCOMPARE(script.made, 2);
    pool.giveBack(second);
    QCOMPARE(third.get(), second);
    QCOMPARE(pool.statistics().started, 2);
}

void TestOfficePool::aStartFailureIsRetriedOnceForEveryWaiter()
{
    Script script;
    script.starts = {false, true};
    script.hang = true;
    OfficePool pool(Offices(1), Factory(script));
    auto a = LeaseLater(pool);
    auto b = LeaseLater(pool);
    QTRY_COMPARE(script.made, 1);
    script.release();
    // Both waiters saw the failure; one more start serves them in turn.
    QTRY_VERIFY(a.wait_for(std::chrono::seconds(0)) == std::future_status::ready
                || b.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    auto &first = a.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? a : b;
    auto &second = &first == &a ? b : a;
    auto office = first.get();
    QVERIFY(office);
    QCOMPARE(script.made, 2);
    pool.giveBack(office);
    QCOMPARE(second.get(), office);
}

void TestOfficePool::twoFailedStartsInARowEndTheRunUntilTheNext()
{
    Script script;
    script.starts = {false, false, false, true};
    OfficePool pool(Offices(2), Factory(script));
    auto a = LeaseLater(pool);
    auto b = LeaseLater(pool);
    QCOMPARE(FailureOf(a), Reason::OfficeDidNotStart);
    QCOMPARE(FailureOf(b), Reason::OfficeDidNotStart);
    const int made = script.made;
    QVERIFY(made >= 2);
    // The rest of this run fails at once, without another start.
    auto c = LeaseLater(pool);
    QCOMPARE(FailureOf(c), Reason::OfficeDidNotStart);
    QCOMPARE(script.made, made);
    // The next run tries again, and again once more after a failure.
    pool.newRun();
    auto d = LeaseLater(pool);
    QVERIFY(d.get());
}

// lindquell-convert's pool: failed starts are tried again after 1, 2, 4 ... pauses
// (here in units of 20 ms) for as long as it is patient, each pause told.
void TestOfficePool::patientPoolPausesLongerAfterEachFailedStart_data()
{
    QTest::addColumn<int>("failures"); // starts that fail before one works
    QTest::addColumn<int>("patience"); // ms
    QTest::addColumn<bool>("leased");
    QTest::newRow("a start works again") << 3 << 5000 << true;
    QTest::newRow("patience runs out") << 1000 << 300 << false;
}

void TestOfficePool::patientPoolPausesLongerAfterEachFailedStart()
{
    QFETCH(int, failures);
    QFETCH(int, patience);
    QFETCH(bool, leased);
    Script script;
    script.starts.assign(size_t(failures), false);
    std::mutex mutex;
    QStringList told;
    OfficePool::Options options = Offices(2);
    options.patience = std::chrono::milliseconds(patience);
    options.firstPause = std::chrono::milliseconds(20);
    options.retried = [&](const QString &why) {
        std::lock_guard lock(mutex);
        told << why;
    };
    OfficePool pool(options, Factory(script));
    const auto begun = std::chrono::steady_clock::now();
    auto a = LeaseLater(pool);
    auto b = LeaseLater(pool);
    const std::optional<Reason> failure = FailureOf(a);
    QCOMPARE(!failure, leased);
    QCOMPARE(FailureOf(b), failure);
    const int made = script.made;
    QVERIFY(made >= (leased ? failures + 1 : 4));
    // One start at a time after the first failures, each after a pause twice the last
    // (the last one cut to the patience left).
    const int probes = leased ? failures + 1 : made - 1;
    for (int i = 2; i < probes; ++i) {
        const auto gap = script.times[size_t(i)] - script.times[size_t(i - 1)];
        QVERIFY2(gap >= std::chrono::milliseconds(20 << (i - 2)), qPrintable(QString::number(i)));
    }
    QVERIFY(told.size() >= probes - 2);
    QVERIFY2(told.first().startsWith(u"the office could not be started: no; trying again in "_s), qPrintable(told.first()));
    if (leased)
        return;
    QVERIFY(std::chrono::steady_clock::now() - begun >= std::chrono::milliseconds(patience));
    // Then the rest of the run fails at once, and the next run tries again.
    auto c = LeaseLater(pool);
    QCOMPARE(FailureOf(c), Reason::OfficeDidNotStart);
    QCOMPARE(script.made, made);
    pool.newRun();
    script.starts.clear();
    auto d = LeaseLater(pool);
    QVERIFY(d.get());
}

void TestOfficePool::backgroundStartFailureIsToldOnlyWhenNobodyWaits()
{
    Script script;
    script.starts = {false, false};
    std::mutex mutex;
    QStringList told;
    OfficePool pool(Offices(1), Factory(script));
    pool.setStartFailureHandler([&](const QString &description) {
        std::lock_guard lock(mutex);
        told << description;
    });
    QVERIFY(pool.startIfEmpty());
    QTRY_COMPARE(script.made, 1);
    QTRY_VERIFY(pool.size() == 0);
    {
        std::lock_guard lock(mutex);
        QCOMPARE(told, QStringList{u"the office could not be started: no"_s});
    }
    // A failed start is not retried in the background; a caller's start is, and its
    // failure goes to the caller.
    QVERIFY(!pool.startIfEmpty());
    auto lease = LeaseLater(pool);
    QCOMPARE(FailureOf(lease), Reason::OfficeDidNotStart);
    std::lock_guard lock(mutex);
    QCOMPARE(told.size(), 1);
}

void TestOfficePool::officeIsReplacedAfterItsDocumentsWithASuccessorAhead()
{
    Script script;
    OfficePool pool(Offices(1, EngineOptions::Spare::Never, 45), Factory(script));
    auto office = pool.lease();
    for (int i = 0; i < 5; ++i)
        office->open(QString());
    pool.giveBack(office);
    // Within 40 documents of its limit: its successor starts while it still works.
    QTRY_COMPARE(script.made, 2);
    office = pool.lease();
    for (int i = 0; i < 40; ++i)
        office->open(QString());
    const Office *old = office.get();
    pool.giveBack(std::move(office));
    QCOMPARE(pool.statistics().recycled, 1);
    auto next = pool.lease();
    QVERIFY(next.get() != old);
    QCOMPARE(script.made, 2);
    pool.giveBack(next);
}

void TestOfficePool::deadOfficeIsDroppedAndASpareStarted()
{
    Script script;
    OfficePool pool(Offices(1, EngineOptions::Spare::AfterLoss), Factory(script));
    auto office = pool.lease();
    QCOMPARE(script.made, 1);
    static_cast<FakeOffice &>(*office).die();
    const Office *dead = office.get();
    pool.giveBack(std::move(office));
    QCOMPARE(pool.statistics().lost, 1);
    // The replacement is under way before anyone asks for it.
    QCOMPARE(script.made, 2);
    auto next = pool.lease();
    QVERIFY(next.get() != dead);
    pool.giveBack(next);
    // After a loss one spare is kept started.
    QTRY_COMPARE(script.made, 3);
    QTRY_COMPARE(script.alive, 2);
}

void TestOfficePool::shutdownEndsWaitersAndOffices()
{
    Script script;
    script.hang = true;
    auto pool = std::make_unique<OfficePool>(Offices(1), Factory(script));
    auto a = LeaseLater(*pool);
    QTRY_COMPARE(script.made, 1);
    pool->shutdown();
    QCOMPARE(FailureOf(a), Reason::OfficeDidNotStart);
    pool.reset();
    QCOMPARE(script.alive, 0);
}

void TestOfficePool::interruptEndsAStartAtOnce()
{
    Script script;
    script.hang = true;
    OfficePool pool(Offices(2), Factory(script));
    auto a = LeaseLater(pool);
    auto b = LeaseLater(pool);
    QTRY_COMPARE(script.made, 2);
    pool.interrupt();
    QCOMPARE(a.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    QCOMPARE(FailureOf(a), Reason::Interrupted);
    QCOMPARE(FailureOf(b), Reason::Interrupted);
    // And so does every later call.
    auto c = LeaseLater(pool);
    QCOMPARE(FailureOf(c), Reason::Interrupted);
    QCOMPARE(script.made, 2);
}

QTEST_GUILESS_MAIN(TestOfficePool)
#include "tst_officepool.moc"
