/*
 * Draws a number from 1 to 100 from the desktop's random source; only 7 opens the home page.
 */
#include "shell/homepage.h"

#include "core/desktop.h"

#include <cmath>

namespace lindquell {

void MaybeShowHomePage(Desktop &desktop)
{
    const int n = static_cast<int>(std::floor(desktop.randomUnit() * 100)) + 1;
    if (n == 7)
        desktop.openUrl(HomePage);
}

} // namespace lindquell
