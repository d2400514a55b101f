#pragma once

#include <QString>

namespace lindquell {

// Where a run stands, for the line a terminal shows while it goes.
struct Progress
{
    qsizetype done = 0; // documents finished, planning's included
    qsizetype total = 0;
    int failed = 0;
    qsizetype doneBefore = 0; // finished before the first conversion began
    double seconds = 0; // since the first conversion began
};

// "[12/415] 1 failed, 3.2 documents/s, ETA 2:03", cut to fit a terminal of `width`
// columns without wrapping; a width of 0 is unknown and cuts nothing.
QString ProgressLine(const Progress &progress, int width);

// "0:42", "12:05", "1:02:03".
QString DurationText(double seconds);

} // namespace lindquell
