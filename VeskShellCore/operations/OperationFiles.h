#pragma once

// The file steps that the operations writing an output file share.

#include <QString>

namespace vesk {

// `path` made absolute against the working folder, with "." and ".." components resolved
// textually (links are not followed), as the operations report their outputs.
QString standardizedFilePath(const QString& path);

// Creates the folder and any missing folders above it. Throws PlatformError::posix.
void createFolder(const QString& folder);

// Whether `path` (links followed) is a folder; an empty path names the working folder.
bool namesFolder(const QString& path);

// Whether the two paths name one file: the same standardised path, or the same device and
// inode once links are followed.
bool sameFile(const QString& first, const QString& second);

// Removes a regular file or a link at `path` and nothing else; returns the errno of a failed
// removal, 0 when something was removed or nothing was there to remove.
int removeFileOrLink(const QString& path);

} // namespace vesk
