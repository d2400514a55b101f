#pragma once

#include <QString>

// The office's copy of an input, made on the caller's thread: the office never reads a
// user's document in place, nor anything beside it.
namespace lindquell {

// Copies the document at path into a folder of its own under folder and returns the copy;
// throws EngineError (NoSpace, NotADocument).
QString HandOver(const QString &path, const QString &folder);

// Removes a copy and the folder that holds it.
void RemoveCopy(const QString &copy);

} // namespace lindquell
