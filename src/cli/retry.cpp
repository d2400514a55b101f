/*
 * Reads the report of an earlier run and applies it to a new plan. ReadEarlierRun() goes through
 * the report line by line, ignores records without "input", and collects the converted outputs
 * together with the inputs that failed for a transient reason. It then drops any retry whose input
 * converted on another line, or that already appeared once. KeepEarlierOutputs() then matches plan
 * documents to those outputs by file key, so nothing that earlier run wrote is overwritten.
 */
#include "cli/retry.h"

#include "core/filename.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

bool Transient(const QString &key)
{
    // The failure reasons whose documents are offered for another attempt.
    static const QSet<QString> keys{
        ReasonKey(Reason::Timeout),     ReasonKey(Reason::CrashedOffice), ReasonKey(Reason::OfficeDidNotStart),
        ReasonKey(Reason::Interrupted), ReasonKey(Reason::Lost),          ReasonKey(Reason::NoSpace)};
    return keys.contains(key);
}

// A name of the record: its exact bytes where they are given.
std::optional<QString> NameOf(const QJsonObject &record, const QString &member)
{
    const QJsonValue bytes = record[member + u"_bytes"_s];
    // With no _bytes member, or a null one, the plain member is used; a missing or null plain
    // member gives an empty string, which is how a scan's null output reads.
    if (bytes.isUndefined() || bytes.isNull())
        return record[member].toString();
    const auto decoded
        = QByteArray::fromBase64Encoding(bytes.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A bytes member that is not a string, or is not valid base64, rejects the whole line.
    if (!bytes.isString() || !decoded)
        return std::nullopt;
    return DecodeFileName(*decoded);
}

// "relative" is written for display only; its bytes are the input's last parts.
QString RelativeOf(const QString &input, const QString &relative)
{
    // This walks back one separator more than "relative" holds: for input /a/b/c.doc and relative
    // b/c.doc, the indices go 10, 4, 2, so the result is "b/c.doc". If there are too few
    // separators, it falls back to the display text.
    if (IsUtf8FileName(input))
        return relative;
    qsizetype at = input.size();
    for (qsizetype parts = relative.count(u'/') + 1; parts > 0 && at > 0; --parts)
        at = input.lastIndexOf(u'/', at - 1);
    return at < 0 ? relative : input.mid(at + 1);
}

} // namespace

std::optional<EarlierRun> ReadEarlierRun(const QByteArray &report, QString *error)
{
    EarlierRun earlier;
    QList<std::pair<QString, QString>> failed; // input, relative
    QSet<QString> converted;
    int number = 0;
    // Blank lines are counted too, so the line numbers in errors match the file.
    for (const QByteArray &line : report.split('\n')) {
        ++number;
        if (line.trimmed().isEmpty())
            continue;
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (!document.isObject()) {
            *error = u"line %1 is not a JSON object"_s.arg(number);
            return std::nullopt;
        }
        const QJsonObject record = document.object();
        if (!record.contains(u"input"_s))
            continue;
        const std::optional<QString> input = NameOf(record, u"input"_s);
        const std::optional<QString> output = NameOf(record, u"output"_s);
        // An empty output is accepted, since a scan plans none, but an empty input is not.
        if (!input || !output || input->isEmpty()) {
            *error = u"line %1 names no file"_s.arg(number);
            return std::nullopt;
        }
        const QString status = record[u"status"_s].toString();
        if (status == u"converted"_s) {
            converted.insert(*input);
            earlier.written.push_back({*output, *input});
        } else if (status == u"failed"_s) {
            // Counts every failed line, including non-transient reasons and repeated inputs.
            ++earlier.failures;
            if (Transient(record[u"reason"_s].toString()))
                failed.append({*input, RelativeOf(*input, record[u"relative"_s].toString())});
        }
    }
    QSet<QString> taken;
    // Retries keep the order in which they first appear in the report.
    for (const auto &[input, relative] : std::as_const(failed)) {
        if (converted.contains(input) || taken.contains(input))
            continue;
        taken.insert(input);
        earlier.retries.push_back({input, true, relative});
    }
    return earlier;
}

void KeepEarlierOutputs(Plan &plan, const EarlierRun &earlier, const QString &reportName)
{
    // Later report lines with the same output key replace earlier ones in this map.
    QHash<FileKey, QString> written;
    for (const EarlierRun::Written &line : earlier.written)
        written.insert(KeyOfFile(line.output), line.input);
    for (PlannedDocument &document : plan.documents) {
        const auto it = written.constFind(KeyOfFile(document.output));
        // Only documents still planned for conversion are changed.
        if (document.status != PlannedDocument::Status::Convert || it == written.constEnd())
            continue;
        // The output already came from this same input, so the work is done.
        if (KeyOfFile(*it) == KeyOfFile(document.input)) {
            document.status = PlannedDocument::Status::Skipped;
            continue;
        }
        document.status = PlannedDocument::Status::Failed;
        document.reason = Reason::WouldReplace;
        document.message = u"not converted: %1 would overwrite %2, which %3 wrote in the run of %4"_s.arg(
            document.input, document.output, *it, reportName);
    }
}

} // namespace lindquell
