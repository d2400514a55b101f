#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

namespace lindquell {

// What LibreOffice can count in a loaded document. Each count has a key that reports
// use ("characters", "tables", ...; CensusKeys() in their order); fields are counted in
// total and by kind, since a format change may rename a kind.
struct Census
{
    std::map<QString, qint64> counts;
    std::map<QString, qint64> fieldKinds;
    // Targets the document links to (pictures, sections, DDE), listed and never fetched.
    QStringList links;
    // With a font walk only: the fonts its text uses that the office does not have.
    std::optional<QStringList> missingFonts;
    // A .docx's compatibility mode (12 for Word 2007, 14, 15); empty for other formats.
    QString compatibilityMode;

    qint64 count(const QString &key) const;
};

const QStringList &CensusKeys();

// A count that fell from the input to the output.
struct Loss
{
    QString key; // a census key, or "fields.KIND"
    qint64 input = 0;
    qint64 output = 0;
};

// What may differ without anything being lost, because the output format or the run
// changed it on purpose.
struct ExpectedChanges
{
    bool macrosRemoved = false; // the macro policy took the project out
};

// Every count that fell from `input` to `output`, but for the expected differences of a
// format change: a field kind that falls while the fields in all hold (the target format
// names it otherwise); fields that became form fields and frames that became drawing
// shapes, as long as the two together hold; the project a macro policy removed. Pages
// are not counted at all: they depend on the layout, not on the content.
std::vector<Loss> LostContent(const Census &input, const Census &output, const ExpectedChanges &expected);

// The census as a JSON object: its counts, "fields_by_kind", "links", and when known
// "missing_fonts" and "compatibility_mode".
QByteArray CensusJson(const Census &census);
// {"indexes":[1,0],...}; {} when nothing was lost.
QByteArray LossJson(const std::vector<Loss> &lost);
// "indexes 1 -> 0, tables 3 -> 2" for messages.
QString LossText(const std::vector<Loss> &lost);

} // namespace lindquell
