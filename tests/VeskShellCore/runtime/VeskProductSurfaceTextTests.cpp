/*
 * Checks what text VeskProductSurfaceText lets a user see. sanitizeUserFacingText trims the given
 * text and returns it, or returns the fallback when the text is absent, blank or names internal
 * machinery. containsInternalLeak is checked against the developer relaunch command. The table
 * records which wordings pass, and a separate test shows the fallback itself comes back untouched.
 */
#include "VeskShellCore/base/VeskShellError.h"
#include "VeskShellCore/runtime/VeskProductSurfaceText.h"

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// Compared verbatim, so a case expecting nullptr passes only when this exact string comes back.
const QString fallback = QStringLiteral("Something went wrong.");

struct SurfaceCase {
    std::optional<const char*> text;
    const char* shown; // nullptr when the fallback is shown
    friend void PrintTo(const SurfaceCase& c, std::ostream* os) { *os << (c.text ? *c.text : "<absent>"); }
};

class ProductSurfaceText : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(ProductSurfaceText, ShowsOnlyTextThatNamesNoMachinery)
{
    const SurfaceCase& c = GetParam();
    // An absent text stays nullopt rather than becoming an empty QString, so the first two cases
    // test the two inputs separately.
    const std::optional<QString> text = c.text ? std::optional(QString::fromUtf8(*c.text)) : std::nullopt;
    EXPECT_EQ(VeskProductSurfaceText::sanitizeUserFacingText(text, fallback),
              c.shown ? QString::fromUtf8(c.shown) : fallback);
}

// Outcomes shown here: "  Saved.  " comes back as "Saved."; "Unable to reach the Daemon" falls
// back, as does lowercase "daemon" in the last test; "JSON was empty", "a_B_C_D_E" and the
// accented text pass exactly as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductSurfaceText,
    ::testing::Values(
        SurfaceCase{std::nullopt, nullptr}, SurfaceCase{"", nullptr}, SurfaceCase{"  \n ", nullptr},
        SurfaceCase{"  Saved.  ", "Saved."}, SurfaceCase{"Unable to reach the Daemon", nullptr},
        SurfaceCase{"Your secretary called", nullptr},
        SurfaceCase{"Invalid packaged runtime response: bad JSON", nullptr},
        SurfaceCase{"Unable to save (OSStatus -50)", nullptr}, SurfaceCase{"Check your OpenRouter account", nullptr},
        SurfaceCase{"Missing VESK_AUTH_TOKEN", nullptr}, SurfaceCase{"Request failed: QUOTA exceeded", nullptr},
        SurfaceCase{"error A1234 occurred", nullptr}, SurfaceCase{"JSON was empty", "JSON was empty"},
        SurfaceCase{"Vesk couldn't reach the network", "Vesk couldn't reach the network"},
        SurfaceCase{"a_B_C_D_E", "a_B_C_D_E"}, SurfaceCase{"Ünicode ÄBCDEF stays", "Ünicode ÄBCDEF stays"}));

TEST(ProductSurfaceTextHint, RefusesTextThatRepeatsTheDeveloperCommand)
{
    const QString command = QString::fromLatin1(VeskShellError::developerRelaunchCommand);
    EXPECT_TRUE(
        VeskProductSurfaceText::containsInternalLeak(QStringLiteral("Relaunch through `%1` first.").arg(command)));
    // section(u'/', -1) keeps only the text after the last slash. So this checks that the
    // command's final part alone, in capitals, still counts as a leak.
    EXPECT_TRUE(VeskProductSurfaceText::containsInternalLeak(command.toUpper().section(u'/', -1)));
    // An ordinary relaunch instruction that does not contain the command is not flagged.
    EXPECT_FALSE(VeskProductSurfaceText::containsInternalLeak(QStringLiteral("Relaunch the shell from the dock")));
}

TEST(ProductSurfaceTextFallback, IsReturnedUnchecked)
{
    // The fallback holds a word and spaces that given text could not show, yet it comes back
    // exactly, untrimmed.
    EXPECT_EQ(VeskProductSurfaceText::sanitizeUserFacingText(QStringLiteral("daemon"), QStringLiteral(" keychain ")),
              QStringLiteral(" keychain "));
}

} // namespace
