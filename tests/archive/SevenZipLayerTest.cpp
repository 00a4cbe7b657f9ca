// The 7-Zip client layer's own pieces: the library object and its format
// table, text conversion for the library's wide strings, format detection.
#include <gtest/gtest.h>

#include "SevenZipTestFixtures.h"
#include "archive/sevenzip/SevenZipLibrary.h"
#include "archive/sevenzip/SevenZipReader.h"
#include "archive/sevenzip/SevenZipStrings.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

TEST(SevenZipLibraryTest, ALibraryThatIsNotThereIsRefused) {
  EXPECT_THROW(SevenZipLibrary("/nonexistent/7z.so"), SevenZipError);
  // A real shared library without 7-Zip's factory is refused too.
  EXPECT_THROW(SevenZipLibrary("libz.so.1"), SevenZipError);
}

TEST(SevenZipLibraryTest, FormatTableHoldsTheFormatsTheProgramNeeds) {
  ASSERT_TRUE(sevenzip_test::loadLibrary());
  const auto& library = *sevenZipLibrary;
  const SevenZipFormat* sevenZip = library.findFormat("7z");
  ASSERT_NE(sevenZip, nullptr);
  EXPECT_EQ(sevenZip->signatures.at(0), std::string("7z\xBC\xAF\x27\x1C", 6));
  EXPECT_EQ(sevenZip->extensions.at(0), "7z");
  const SevenZipFormat* rar = library.findFormat("Rar");
  ASSERT_NE(rar, nullptr);
  EXPECT_EQ(rar->signatures.at(0), std::string("Rar!\x1A\x07\x00", 7));
  const SevenZipFormat* rar5 = library.findFormat("Rar5");
  ASSERT_NE(rar5, nullptr);
  EXPECT_EQ(rar5->signatures.at(0), std::string("Rar!\x1A\x07\x01\x00", 8));
  ASSERT_NE(library.findFormat("Split"), nullptr);
  EXPECT_EQ(library.findFormat("no such format"), nullptr);
}

TEST(SevenZipStringsTest, WideTextIsUtf16UnitsAndRoundTrips) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a, e acute, euro sign, U+1F600
  const std::wstring wide = sevenzip::toWide(text);
  ASSERT_EQ(wide.size(), 5u);
  EXPECT_EQ(wide[1], static_cast<wchar_t>(0xE9));
  EXPECT_EQ(wide[2], static_cast<wchar_t>(0x20AC));
  EXPECT_EQ(wide[3], static_cast<wchar_t>(0xD83D));
  EXPECT_EQ(wide[4], static_cast<wchar_t>(0xDE00));
  EXPECT_EQ(sevenzip::fromWide(wide), text);
}

TEST(SevenZipStringsTest, BrokenInputBecomesTheReplacementCharacter) {
  EXPECT_EQ(sevenzip::toWide("a\xFF" "b"), (std::wstring{L'a', static_cast<wchar_t>(0xFFFD), L'b'}));
  EXPECT_EQ(sevenzip::toWide("\xE2\x82"), (std::wstring{static_cast<wchar_t>(0xFFFD), static_cast<wchar_t>(0xFFFD)}));
  const std::wstring lone{static_cast<wchar_t>(0xD800), L'x'};
  EXPECT_EQ(sevenzip::fromWide(lone), "\xEF\xBF\xBDx");
}

TEST(SevenZipReaderTest, NonAsciiNamesSurviveTheLibrary) {
  ASSERT_TRUE(sevenzip_test::loadLibrary());
  TempDir dir;
  const std::string name = "caf\xC3\xA9-\xF0\x9F\x98\x80.txt";
  writeFile(dir / name, "x");
  sevenzip_test::runSevenZip("a names.7z " + shellQuote(name), dir.path());
  SevenZipReader reader(dir / "names.7z");
  EXPECT_EQ(reader.item(0).path, name);
}

TEST(SevenZipReaderTest, DetectionGoesBySignatureNotByExtension) {
  ASSERT_TRUE(sevenzip_test::loadLibrary());
  TempDir dir;
  writeFile(dir / "f", "data");
  sevenzip_test::runSevenZip("a -tzip real.zip f", dir.path());
  sevenzip_test::runSevenZip("a real.7z f", dir.path());
  fs::rename(dir / "real.zip", dir / "zip-named.7z");
  fs::rename(dir / "real.7z", dir / "7z-named.rar");
  EXPECT_EQ(SevenZipReader(dir / "zip-named.7z").detectedFormat(), "zip");
  EXPECT_EQ(SevenZipReader(dir / "7z-named.rar").detectedFormat(), "7z");
  writeFile(dir / "noise.7z", patternBytes(4096, 3));
  EXPECT_THROW(SevenZipReader(dir / "noise.7z"), SevenZipError);
  EXPECT_THROW(SevenZipReader(dir / "missing.7z"), SevenZipError);
  // Forcing a format that does not fit fails.
  EXPECT_THROW(SevenZipReader(dir / "zip-named.7z", "7z"), SevenZipError);
}

TEST(SevenZipReaderTest, PropertyOfAnItemBeyondTheEndIsRefused) {
  ASSERT_TRUE(sevenzip_test::loadLibrary());
  TempDir dir;
  writeFile(dir / "f", "data");
  sevenzip_test::runSevenZip("a one.7z f", dir.path());
  SevenZipReader reader(dir / "one.7z");
  ASSERT_EQ(reader.itemsCount(), 1u);
  sevenzip::PropVariant value;
  EXPECT_THROW(reader.itemProperty(1, sevenzip::prop::Path, value), SevenZipError);
  EXPECT_THROW(reader.item(5), SevenZipError);
}

}  // namespace
