#include "convert/wordautomation.h"

namespace lindquell {

EngineError::EngineError(Kind kind, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
    , m_description(description)
{
}

} // namespace lindquell
