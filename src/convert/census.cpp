#include "convert/census.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace lindquell {

qint64 Census::count(const QString &key) const
{
    const auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

const QStringList &CensusKeys()
{
    static const QStringList keys{
        u"characters"_s,       u"words"_s,   u"paragraphs"_s, u"headings"_s,   u"tables"_s,          u"graphics"_s,
        u"embedded_objects"_s, u"frames"_s,  u"shapes"_s,     u"comments"_s,   u"tracked_changes"_s, u"fields"_s,
        u"form_fields"_s,      u"indexes"_s, u"bookmarks"_s,  u"footnotes"_s,  u"endnotes"_s,        u"sections"_s,
        u"headers"_s,          u"footers"_s, u"alt_texts"_s,  u"properties"_s, u"macros"_s,          u"signed"_s,
        u"external_links"_s,
    };
    return keys;
}

namespace {

// Counts that a format change may move into another: a .doc frame comes back from .docx
// as a drawing shape holding a text box; a .docx content control read as an input field
// is written to .doc as a form field. Only their sum falling is a loss.
const std::pair<QStringView, QStringView> Exchanged[] = {
    {u"frames", u"shapes"},
    {u"fields", u"form_fields"},
};

bool Exchange(const Census &input, const Census &output, const QString &key)
{
    for (const auto &[one, other] : Exchanged) {
        if (key == one || key == other)
            return output.count(one.toString()) + output.count(other.toString())
                >= input.count(one.toString()) + input.count(other.toString());
    }
    return false;
}

} // namespace

std::vector<Loss> LostContent(const Census &input, const Census &output, const ExpectedChanges &expected)
{
    std::vector<Loss> lost;
    for (const QString &key : CensusKeys()) {
        const auto in = input.counts.find(key);
        const auto out = output.counts.find(key);
        // A count only one side has (a walk the other did not make) says nothing.
        if (in == input.counts.end() || out == output.counts.end() || out->second >= in->second)
            continue;
        if ((key == u"macros"_s && expected.macrosRemoved) || Exchange(input, output, key))
            continue;
        lost.push_back({key, in->second, out->second});
    }
    // A kind may fall because the target format calls it otherwise; only when the fields
    // in all fell is a kind's fall a loss.
    if (!Exchange(input, output, u"fields"_s) && output.count(u"fields"_s) < input.count(u"fields"_s)) {
        for (const auto &[kind, in] : input.fieldKinds) {
            const auto out = output.fieldKinds.find(kind);
            const qint64 outCount = out == output.fieldKinds.end() ? 0 : out->second;
            if (outCount < in)
                lost.push_back({u"fields."_s + kind, in, outCount});
        }
    }
    return lost;
}

QByteArray CensusJson(const Census &census)
{
    QJsonObject object;
    for (const auto &[key, value] : census.counts)
        object.insert(key, value);
    QJsonObject kinds;
    for (const auto &[kind, value] : census.fieldKinds)
        kinds.insert(kind, value);
    object.insert(u"fields_by_kind"_s, kinds);
    object.insert(u"links"_s, QJsonArray::fromStringList(census.links));
    if (census.missingFonts)
        object.insert(u"missing_fonts"_s, QJsonArray::fromStringList(*census.missingFonts));
    if (!census.compatibilityMode.isEmpty())
        object.insert(u"compatibility_mode"_s, census.compatibilityMode);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray LossJson(const std::vector<Loss> &lost)
{
    QJsonObject object;
    for (const Loss &loss : lost)
        object.insert(loss.key, QJsonArray{loss.input, loss.output});
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString LossText(const std::vector<Loss> &lost)
{
    QStringList parts;
    for (const Loss &loss : lost)
        parts << u"%1 %2 -> %3"_s.arg(loss.key).arg(loss.input).arg(loss.output);
    return parts.join(u", "_s);
}

} // namespace lindquell
