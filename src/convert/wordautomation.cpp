#include "convert/wordautomation.h"

namespace lindquell {

namespace {

EngineError::Kind KindOf(EngineError::Reason reason)
{
    using R = EngineError::Reason;
    using K = EngineError::Kind;
    switch (reason) {
    case R::OfficeDidNotStart:
        return K::CouldNotStart;
    case R::CrashedOffice:
        return K::Died;
    case R::Timeout:
        return K::TimedOut;
    case R::Interrupted:
        return K::Interrupted;
    default:
        return K::Refused;
    }
}

EngineError::Reason ReasonOf(EngineError::Kind kind)
{
    using R = EngineError::Reason;
    using K = EngineError::Kind;
    switch (kind) {
    case K::CouldNotStart:
        return R::OfficeDidNotStart;
    case K::Died:
        return R::CrashedOffice;
    case K::TimedOut:
        return R::Timeout;
    case K::Interrupted:
        return R::Interrupted;
    default:
        return R::Other;
    }
}

} // namespace

EngineError::EngineError(Kind kind, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
    , m_reason(ReasonOf(kind))
    , m_description(description)
{}

EngineError::EngineError(Reason reason, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_kind(KindOf(reason))
    , m_reason(reason)
    , m_description(description)
{}

QString ReasonKey(EngineError::Reason reason)
{
    using R = EngineError::Reason;
    switch (reason) {
    case R::Missing:
        return QStringLiteral("missing");
    case R::Empty:
        return QStringLiteral("empty");
    case R::NotADocument:
        return QStringLiteral("not-a-document");
    case R::Password:
        return QStringLiteral("password");
    case R::NotARegularFile:
        return QStringLiteral("not-a-regular-file");
    case R::InputIsOutput:
        return QStringLiteral("input-is-output");
    case R::WouldReplace:
        return QStringLiteral("would-replace");
    case R::WriteProtected:
        return QStringLiteral("write-protected");
    case R::NoSpace:
        return QStringLiteral("no-space");
    case R::WriteFailed:
        return QStringLiteral("write-failed");
    case R::OfficeDidNotStart:
        return QStringLiteral("office-did-not-start");
    case R::CrashedOffice:
        return QStringLiteral("crashed-office");
    case R::Timeout:
        return QStringLiteral("timeout");
    case R::Interrupted:
        return QStringLiteral("interrupted");
    case R::Other:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace lindquell
