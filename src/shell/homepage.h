#pragma once

#include <QUrl>

namespace lindquell {

class Desktop;

inline const QUrl HomePage = QUrl(QStringLiteral("https://lindquell.org/"));

// One start in a hundred visits the home page; the program never waits for it.
void MaybeShowHomePage(Desktop &desktop);

} // namespace lindquell
