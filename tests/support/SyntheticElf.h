/*
 * Builds a minimal 64-bit little-endian x86-64 ELF image in memory that tests can edit before
 * serialising it. The layout is the ELF header, then the name table, then the payload, then three
 * section headers: the null entry, the name table and the payload. Each offset is derived from the
 * sizes before it.
 */
#pragma once

#include <QByteArray>
#include <QList>

#include <cstring>
#include <elf.h>

// A small 64-bit ELF file made in memory: a header, the section-name table, one payload
// section and the section headers at the end. Tests change fields before writing it out.
struct SyntheticElf {
    Elf64_Ehdr header{};
    QList<Elf64_Shdr> sections;
    QByteArray names;
    QByteArray payload;

    SyntheticElf(const QByteArray& sectionName, const QByteArray& contents) : payload(contents)
    {
        // The name table starts with an empty name. ".shstrtab" sits at offset 1 and is nine
        // characters long, so the custom name begins at offset 11, which is the sh_name used for
        // the payload section.
        names = QByteArray(1, '\0') + ".shstrtab" + '\0' + sectionName + '\0';
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_ident[EI_VERSION] = EV_CURRENT;
        header.e_type = ET_EXEC;
        header.e_machine = EM_X86_64;
        header.e_version = EV_CURRENT;
        header.e_ehsize = sizeof(Elf64_Ehdr);
        header.e_shentsize = sizeof(Elf64_Shdr);

        // The header is 64 bytes, so the name table starts there. With a five-character section
        // name the table is 17 bytes long, so the payload starts at offset 81.
        const quint64 namesOffset = sizeof(Elf64_Ehdr);
        const quint64 payloadOffset = namesOffset + quint64(names.size());
        // Section index 0 must be the all-zero null entry. That is why index 1 is the name table
        // and index 2 is the payload.
        sections.append(Elf64_Shdr{});
        sections.append(section(1, SHT_STRTAB, namesOffset, quint64(names.size())));
        sections.append(section(11, SHT_PROGBITS, payloadOffset, quint64(payload.size())));
        // The section headers come right after the payload, matching the order in which `bytes`
        // appends them.
        header.e_shoff = payloadOffset + quint64(payload.size());
        header.e_shnum = quint16(sections.size());
        header.e_shstrndx = 1;
    }

    Elf64_Shdr& named() { return sections[2]; }
    Elf64_Shdr& nameTable() { return sections[1]; }

    // Each part is serialised in the layout order, so the offsets worked out in the constructor
    // stay correct. This holds only if tests change `names` and `payload` together with their
    // offsets.
    QByteArray bytes() const
    {
        QByteArray out(reinterpret_cast<const char*>(&header), sizeof header);
        out += names + payload;
        for (const Elf64_Shdr& s : sections)
            out += QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
        return out;
    }

private:
    static Elf64_Shdr section(quint32 name, quint32 type, quint64 offset, quint64 size)
    {
        Elf64_Shdr s{};
        s.sh_name = name;
        s.sh_type = type;
        s.sh_offset = offset;
        s.sh_size = size;
        return s;
    }
};
