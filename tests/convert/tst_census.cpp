/*
 * Tests that LostContent reports only the counts that fell between an input census and an output
 * census, and that LossJson renders the result. Counts builds each Census from a compact string.
 * Each data row pairs two such strings with the macro policy flag and the expected JSON. The test
 * function runs LostContent and then LossJson, and compares the result with that JSON.
 */
#include "convert/census.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace lindquell;

class TestCensus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void onlyRealLossesCount_data();
    void onlyRealLossesCount();
};

namespace {

// "key=n,key=n"; "fields.KIND=n" for a field kind.
Census Counts(const QString &text)
{
    Census census;
    // Empty items are skipped, so an empty string gives an empty census, as in the row where the
    // output took no count.
    for (const QString &item : text.split(u',', Qt::SkipEmptyParts)) {
        const QString key = item.section(u'=', 0, 0);
        // An item without '=' has an empty second section, which toLongLong turns into 0.
        const qint64 value = item.section(u'=', 1).toLongLong();
        // mid(7) drops the "fields." prefix, so "fields.Date=1" stores 1 under fieldKinds["Date"].
        if (key.startsWith(u"fields."_s))
            census.fieldKinds[key.mid(7)] = value;
        else
            census.counts[key] = value;
    }
    return census;
}

} // namespace

// The differences a format change brings by nature are not losses; anything else that
// falls is, and a difference allowed for one count never hides another.
void TestCensus::onlyRealLossesCount_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("macrosRemoved");
    // The expected JSON maps each lost key to its pair of input and output counts.
    QTest::addColumn<QByteArray>("lost");
    QTest::newRow("nothing fell") << u"words=10,tables=1"_s << u"words=12,tables=1"_s << false << QByteArray("{}");
    QTest::newRow("a table of contents became text")
        << u"indexes=1,words=10"_s << u"indexes=0,words=10"_s << false << QByteArray(R"({"indexes":[1,0]})");
    QTest::newRow("a count the output did not take") << u"shapes=3"_s << u""_s << false << QByteArray("{}");
    QTest::newRow("a field kind renamed")
        << u"fields=2,fields.PageNumber=2"_s << u"fields=2,fields.PageNumberField=2"_s << false << QByteArray("{}");
    QTest::newRow("a field kind lost")
        << u"fields=3,fields.PageNumber=2,fields.Date=1"_s << u"fields=2,fields.PageNumber=2"_s << false
        << QByteArray(R"({"fields":[3,2],"fields.Date":[1,0]})");
    QTest::newRow("fields became form fields")
        << u"fields=4,form_fields=0"_s << u"fields=1,form_fields=3"_s << false << QByteArray("{}");
    // Form fields gain only 1 here while fields fall by 3, so the fall is reported with its full
    // counts.
    QTest::newRow("fields and form fields lost together")
        << u"fields=4,form_fields=1"_s << u"fields=1,form_fields=2"_s << false
        << QByteArray(R"({"fields":[4,1]})");
    QTest::newRow("frames became shapes") << u"frames=2,shapes=1"_s << u"frames=0,shapes=3"_s << false
                                          << QByteArray("{}");
    // Shapes rise by 1 while frames fall by 2, so the frames count is reported.
    QTest::newRow("frames lost") << u"frames=2,shapes=1"_s << u"frames=0,shapes=2"_s << false
                                 << QByteArray(R"({"frames":[2,0]})");
    QTest::newRow("the project the policy removed")
        << u"macros=1,words=5"_s << u"macros=0,words=5"_s << true << QByteArray("{}");
    QTest::newRow("a project lost otherwise")
        << u"macros=1"_s << u"macros=0"_s << false << QByteArray(R"({"macros":[1,0]})");
    QTest::newRow("the policy hides nothing else")
        << u"macros=1,comments=2"_s << u"macros=0,comments=1"_s << true << QByteArray(R"({"comments":[2,1]})");
}

void TestCensus::onlyRealLossesCount()
{
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(bool, macrosRemoved);
    QFETCH(QByteArray, lost);
    ExpectedChanges expected;
    expected.macrosRemoved = macrosRemoved;
    // Both strings go through Counts, so keys and field kinds are parsed the same way for input
    // and output.
    QCOMPARE(LossJson(LostContent(Counts(input), Counts(output), expected)), lost);
}

QTEST_GUILESS_MAIN(TestCensus)
#include "tst_census.moc"
