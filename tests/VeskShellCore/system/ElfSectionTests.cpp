/*
 * Tests ElfSection::read, which returns the bytes of a named section from a 64-bit ELF file, or
 * nothing. SyntheticElf builds a small valid file, and the corruption cases change one of its
 * header fields at a time before it is written. The same reader is also run on this test program
 * itself, on truncated copies, on non-ELF input, and on sections at and just past a 1 MiB size
 * cap.
 */
#include "VeskShellCore/system/ElfSection.h"
#include "VeskShellCore/system/VeskSignedEntitlements.h"
#include "tests/support/SyntheticElf.h"
#include "tests/support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace vesk;

namespace {

const QByteArray sectionName = "vesk_entitlements";
const QByteArray contents = "<plist><dict/></plist>";

QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ElfFiles : public ::testing::Test {
protected:
    // Each call writes a new numbered file, so files written in one test never overwrite each
    // other.
    QString write(const QByteArray& bytes) { return writeTestFile(dir.filePath(QString::number(++count)), bytes); }

    QTemporaryDir dir;
    int count = 0;
};

TEST_F(ElfFiles, ReadsTheNamedSection)
{
    const QString path = write(SyntheticElf(sectionName, contents).bytes());
    EXPECT_EQ(ElfSection::read(path, sectionName), contents);
    // The section name table is itself a section and can be read by its name.
    EXPECT_EQ(ElfSection::read(path, ".shstrtab"), SyntheticElf(sectionName, contents).names);
    // Names match exactly, so a prefix of the section name finds nothing.
    EXPECT_EQ(ElfSection::read(path, "vesk_entitlement"), std::nullopt);
    EXPECT_EQ(ElfSection::read(path, "other"), std::nullopt);
}

TEST_F(ElfFiles, ReadsTheSectionOfThisBuiltProgram)
{
    // The test program is built with its own entitlements embedded like our executables.
    const auto section = ElfSection::read(QStringLiteral("/proc/self/exe"), VeskSignedEntitlements::sectionName);
    ASSERT_TRUE(section.has_value());
    // VESK_TEST_DATA_DIR comes from the build; the embedded section must equal the entitlements
    // file byte for byte.
    EXPECT_EQ(*section, fileContents(QStringLiteral(VESK_TEST_DATA_DIR "/VeskShellCoreTests.entitlements")));

    // Cut the last byte: the section headers lie at the end of the file.
    const QByteArray program = fileContents(QStringLiteral("/proc/self/exe"));
    EXPECT_EQ(ElfSection::read(write(program.chopped(1)), VeskSignedEntitlements::sectionName), std::nullopt);
}

TEST_F(ElfFiles, UnreadableOrForeignFilesHaveNoSections)
{
    // A fixed pattern of bytes with no ELF magic, the same on every run.
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131 + 7) % 256);
    EXPECT_EQ(ElfSection::read(write(garbage), sectionName), std::nullopt);
    // The ELF magic followed by the same pattern, so the magic check passes but nothing after it
    // is a valid header.
    EXPECT_EQ(ElfSection::read(write(QByteArray("\x7f"
                                                "ELF",
                                                4)
                                     + garbage),
                               sectionName),
              std::nullopt);
    EXPECT_EQ(ElfSection::read(dir.filePath(QStringLiteral("missing")), sectionName), std::nullopt);
    EXPECT_EQ(ElfSection::read(dir.path(), sectionName), std::nullopt);

    const QByteArray valid = SyntheticElf(sectionName, contents).bytes();
    // Prefixes of a valid file must never yield the section: empty, only the magic, one byte short
    // of and exactly the 64-byte ELF64 file header, and all but the last byte.
    for (const qsizetype length : {qsizetype(0), qsizetype(4), qsizetype(63), qsizetype(64), valid.size() - 1})
        EXPECT_EQ(ElfSection::read(write(valid.first(length)), sectionName), std::nullopt) << length;
}

TEST_F(ElfFiles, RefusesSectionsAboveOneMebibyte)
{
    const QByteArray largest(1024 * 1024, 'x');
    // The cap is inclusive: exactly 1 MiB is returned and one byte more is refused.
    EXPECT_EQ(ElfSection::read(write(SyntheticElf(sectionName, largest).bytes()), sectionName), largest);
    EXPECT_EQ(ElfSection::read(write(SyntheticElf(sectionName, largest + 'x').bytes()), sectionName), std::nullopt);
}

struct Corruption {
    const char* name;
    // Mutates the synthetic file before its bytes are produced.
    std::function<void(SyntheticElf&)> apply;
    friend void PrintTo(const Corruption& c, std::ostream* os) { *os << c.name; }
};

class CorruptElf : public ElfFiles, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptElf, IsRefusedWithoutReadingOutsideTheFile)
{
    SyntheticElf elf(sectionName, contents);
    GetParam().apply(elf);
    EXPECT_EQ(ElfSection::read(write(elf.bytes()), sectionName), std::nullopt);
}

// So close to the top of the 64-bit range that adding any offset or size to it wraps around.
constexpr quint64 huge = 0xffffffffffffff00ull;

// Each case breaks one header field. The cases cover identity bytes, entry size, section count and
// name table index, then offsets and sizes that point past the file or wrap. They also cover
// SHT_NOBITS sections that have no bytes in the file, and name offsets that fall outside or run
// off the name table.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorruptElf,
    ::testing::Values(Corruption{"bad magic", [](SyntheticElf& e) { e.header.e_ident[1] = 'X'; }},
                      Corruption{"32-bit class", [](SyntheticElf& e) { e.header.e_ident[EI_CLASS] = ELFCLASS32; }},
                      Corruption{"other byte order", [](SyntheticElf& e) { e.header.e_ident[EI_DATA] = ELFDATA2MSB; }},
                      Corruption{"odd header entry size", [](SyntheticElf& e) { e.header.e_shentsize = 40; }},
                      Corruption{"no sections", [](SyntheticElf& e) { e.header.e_shnum = 0; }},
                      Corruption{"name table index out of range", [](SyntheticElf& e) { e.header.e_shstrndx = 3; }},
                      Corruption{"more headers than the file holds", [](SyntheticElf& e) { e.header.e_shnum = 4; }},
                      Corruption{"header table past the end", [](SyntheticElf& e) { e.header.e_shoff += 8; }},
                      Corruption{"header table offset wraps", [](SyntheticElf& e) { e.header.e_shoff = huge; }},
                      Corruption{"name table past the end", [](SyntheticElf& e) { e.nameTable().sh_offset = huge; }},
                      Corruption{"name table size wraps", [](SyntheticElf& e) { e.nameTable().sh_size = huge; }},
                      Corruption{"name table without contents",
                                 [](SyntheticElf& e) { e.nameTable().sh_type = SHT_NOBITS; }},
                      Corruption{"name offset outside the table", [](SyntheticElf& e) { e.named().sh_name = 1000; }},
                      Corruption{"name runs off the table", [](SyntheticElf& e) { e.nameTable().sh_size -= 1; }},
                      Corruption{"section past the end", [](SyntheticElf& e) { e.named().sh_offset = huge; }},
                      Corruption{"section size wraps", [](SyntheticElf& e) { e.named().sh_size = huge; }},
                      Corruption{"section without contents", [](SyntheticElf& e) { e.named().sh_type = SHT_NOBITS; }}));

} // namespace
