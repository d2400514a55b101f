/*
 * Builds the terminal's progress line and its time texts. Speed and ETA count only documents
 * finished since the first conversion began, so those settled by planning add to done but not to
 * the rate.
 */
#include "cli/progress.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace lindquell {

QString DurationText(double seconds)
{
    // Rounded up, and negatives become 0: 59.2 gives 60, shown as 1:00; 3723 gives 1:02:03, with
    // minutes padded to two digits once hours show.
    const qint64 whole = qint64(std::ceil(std::max(seconds, 0.0)));
    const QString minutes = u"%1:%2"_s.arg(whole / 60 % 60, whole < 3600 ? 1 : 2, 10, QLatin1Char('0'))
                                .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return whole < 3600 ? minutes : u"%1:%2"_s.arg(whole / 3600).arg(minutes);
}

QString ProgressLine(const Progress &progress, int width)
{
    const qsizetype converted = progress.done - progress.doneBefore;
    QString rate = u"-- documents/s, ETA -:--"_s;
    // No rate until a conversion has finished and time has passed, which keeps the division off
    // zero.
    if (converted > 0 && progress.seconds > 0) {
        const double perSecond = double(converted) / progress.seconds;
        rate = u"%1 documents/s, ETA %2"_s.arg(perSecond, 0, 'f', 1)
                   .arg(DurationText(double(progress.total - progress.done) / perSecond));
    }
    QString line = u"[%1/%2] %3 failed, %4"_s.arg(progress.done).arg(progress.total).arg(progress.failed).arg(rate);
    // A line as wide as the terminal wraps, and "\r" then rewrites only its last part.
    if (width > 0 && line.size() >= width)
        line.truncate(std::max(width - 1, 0));
    return line;
}

} // namespace lindquell
