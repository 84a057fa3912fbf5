#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vesk::ElfSection {

// The contents of the section called `name` in the 64-bit ELF file at `path`, in this
// machine's byte order. Absent when the file cannot be read, is not such a file, has no
// such section, or any offset or size in it points outside the file: every header field
// is checked against the file before it is used. Sections larger than 1 MiB are refused.
std::optional<QByteArray> read(const QString& path, QByteArrayView name);

} // namespace vesk::ElfSection
