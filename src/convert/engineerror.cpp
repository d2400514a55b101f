/*
 * Maps each Reason to a stable text key and back through one table, and builds the message an
 * EngineError carries. Both lookups scan that table from the start, so a Reason left out of it
 * reports as "failed" and cannot be read back, while an unknown key yields nothing. The public
 * constructor works out the message and hands it to the private one, which also gives it to
 * std::runtime_error so what() holds the same text.
 */
#include "convert/engineerror.h"

#include <array>

using namespace Qt::StringLiterals;

namespace lindquell {

namespace {

struct Key
{
    Reason reason;
    QStringView key;
};

// One entry for each of the 18 Reason values, in the enum's order; a key must stay unique, or
// ReasonOfKey returns the first entry that matches.
constexpr std::array Keys{
    Key{Reason::Missing, u"missing"},
    Key{Reason::Empty, u"empty"},
    Key{Reason::NotADocument, u"not-a-document"},
    Key{Reason::Password, u"password"},
    Key{Reason::NotARegularFile, u"not-a-regular-file"},
    Key{Reason::InputIsOutput, u"input-is-output"},
    Key{Reason::WouldReplace, u"would-replace"},
    Key{Reason::WriteProtected, u"write-protected"},
    Key{Reason::NoSpace, u"no-space"},
    Key{Reason::WriteFailed, u"write-failed"},
    Key{Reason::OfficeDidNotStart, u"office-did-not-start"},
    Key{Reason::CrashedOffice, u"crashed-office"},
    Key{Reason::Timeout, u"timeout"},
    Key{Reason::Interrupted, u"interrupted"},
    Key{Reason::Lost, u"lost"},
    Key{Reason::TooLarge, u"too-large"},
    Key{Reason::LostContent, u"lost-content"},
    Key{Reason::HasMacros, u"has-macros"},
};

// Appends only the logs the text does not already contain, by substring match. Example: text "the
// office stopped, see /l/a.log" with logs {/l/a.log, /l/b.log} gives "... (the office's log:
// /l/b.log)"; with no logs, or all named, the text comes back unchanged.
QString NamingLogs(const QString &text, const QStringList &logs)
{
    QStringList unnamed;
    for (const QString &log : logs) {
        if (!text.contains(log))
            unnamed << log;
    }
    if (unnamed.isEmpty())
        return text;
    return (unnamed.size() == 1 ? u"%1 (the office's log: %2)"_s : u"%1 (the office's logs: %2)"_s)
        .arg(text, unnamed.join(u", "_s));
}

} // namespace

QString ReasonKey(Reason reason)
{
    for (const Key &key : Keys) {
        if (key.reason == reason)
            return key.key.toString();
    }
    return u"failed"_s;
}

std::optional<Reason> ReasonOfKey(const QString &text)
{
    for (const Key &key : Keys) {
        if (key.key == text)
            return key.reason;
    }
    return std::nullopt;
}

// retold and withOfficeLogs rebuild from m_text, the text without logs, so the appended list is
// worked out again each time and never stacked twice.
EngineError::EngineError(Reason reason, const QString &text, const QStringList &officeLogs)
    : EngineError(reason, text, officeLogs, NamingLogs(text, officeLogs))
{}

// toStdString turns the message into UTF-8 for what().
EngineError::EngineError(Reason reason, const QString &text, const QStringList &officeLogs, const QString &message)
    : std::runtime_error(message.toStdString())
    , m_reason(reason)
    , m_text(text)
    , m_officeLogs(officeLogs)
    , m_message(message)
{}

} // namespace lindquell
