#include "VeskShellCore/system/ElfSection.h"

#include <QFile>
#include <QList>

#include <bit>
#include <cstring>
#include <elf.h>

namespace vesk::ElfSection {

namespace {

// Far above the string table or entitlements of any of our programs; keeps a corrupt
// header from making us allocate the whole file.
constexpr quint64 maximumSectionSize = 1024 * 1024;

constexpr unsigned char nativeByteOrder = std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;

class File {
public:
    explicit File(const QString& path) : m_file(path) {}

    bool open()
    {
        if (!m_file.open(QIODevice::ReadOnly))
            return false;
        m_size = quint64(m_file.size());
        return true;
    }

    // Exactly `size` bytes at `offset`, or absent when they do not all lie in the file.
    std::optional<QByteArray> bytes(quint64 offset, quint64 size)
    {
        if (offset > m_size || size > m_size - offset || !m_file.seek(qint64(offset)))
            return std::nullopt;
        QByteArray data = m_file.read(qint64(size));
        if (quint64(data.size()) != size)
            return std::nullopt;
        return data;
    }

    template <class T>
    std::optional<T> value(quint64 offset)
    {
        const auto data = bytes(offset, sizeof(T));
        if (!data)
            return std::nullopt;
        T result;
        std::memcpy(&result, data->constData(), sizeof(T));
        return result;
    }

    // A section's contents, when it occupies space in the file and is not too large.
    std::optional<QByteArray> contents(const Elf64_Shdr& section)
    {
        if (section.sh_type == SHT_NOBITS || section.sh_size > maximumSectionSize)
            return std::nullopt;
        return bytes(section.sh_offset, section.sh_size);
    }

private:
    QFile m_file;
    quint64 m_size = 0;
};

bool isNativeElf64(const Elf64_Ehdr& header)
{
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64
           && header.e_ident[EI_DATA] == nativeByteOrder && header.e_shentsize == sizeof(Elf64_Shdr);
}

// The NUL-terminated name at `offset` in the section-name table; absent when it runs off the table.
std::optional<QByteArrayView> nameAt(const QByteArray& table, quint32 offset)
{
    if (offset >= quint64(table.size()))
        return std::nullopt;
    const QByteArrayView rest = QByteArrayView(table).sliced(offset);
    const qsizetype end = rest.indexOf('\0');
    if (end < 0)
        return std::nullopt;
    return rest.first(end);
}

} // namespace

std::optional<QByteArray> read(const QString& path, QByteArrayView name)
{
    File file(path);
    if (!file.open())
        return std::nullopt;
    const auto header = file.value<Elf64_Ehdr>(0);
    // Extended numbering (more than 0xff00 sections) never occurs in our programs.
    if (!header || !isNativeElf64(*header) || header->e_shnum == 0 || header->e_shstrndx >= header->e_shnum)
        return std::nullopt;

    const auto table = file.bytes(header->e_shoff, quint64(header->e_shnum) * sizeof(Elf64_Shdr));
    if (!table)
        return std::nullopt;
    QList<Elf64_Shdr> sections(header->e_shnum);
    std::memcpy(sections.data(), table->constData(), size_t(table->size()));

    const auto names = file.contents(sections.at(header->e_shstrndx));
    if (!names)
        return std::nullopt;
    for (const Elf64_Shdr& section : sections) {
        if (nameAt(*names, section.sh_name) == name)
            return file.contents(section);
    }
    return std::nullopt;
}

} // namespace vesk::ElfSection
